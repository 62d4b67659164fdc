#!/bin/sh
# The Windows tool as a Windows user meets it every day, under Wine:
# Ctrl+C in its console finishes the video (a second one ends it as a kill
# does); wildcards match without regard to case; lists as Windows programs
# write them (UTF-16 either way with its mark, UTF-8 with and without one,
# the ANSI code page, quoted and padded lines); numbered sequences with a
# gap refused, in Windows' names; device names refused for -o and --hashes
# in every spelling; cmd's quote trap and a wildcard in a folder's part
# named with a hint; names past 260 characters; an image or a video that
# another program holds; the room for an export, asked before it begins;
# verify (its lines ending in LF) and the progress that a farm reads.
# Every file a refusal names is left byte for byte as it was.
#   CheckWindowsEveryday.sh WINDOWS_TOOL NATIVE_TOOL
set -eu
windows_tool=$1
native_tool=$2
windows=$(cd "$(dirname "$windows_tool")" && pwd)
windows_tool=$windows/$(basename "$windows_tool")
native_tool=$(cd "$(dirname "$native_tool")" && pwd)/$(basename "$native_tool")
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'touch "$work"/*.go 2>/dev/null; wait; rm -rf "$work"' EXIT
cd "$work"

fail() { echo "$*" >&2; exit 1; }
win() { wine "$windows_tool" "$@" 2>&1 | tr -d '\r'; }
# TEXT COMMAND...: COMMAND says TEXT.
says() {
  text=$1
  shift
  said=$("$@" 2>&1 | tr -d '\r' || true)
  case "$said" in *"$text"*) ;; *) fail "$*: said '$said', not '$text'" ;; esac
}
# STATUS TEXT ARGS...: the Windows tool with ARGS ends with STATUS and says TEXT.
ends() {
  wanted=$1 text=$2
  shift 2
  status=0
  wine "$windows_tool" "$@" >said.txt 2>&1 || status=$?
  [ "$status" = "$wanted" ] || fail "$*: status $status, not $wanted: $(tr -d '\r' <said.txt)"
  case "$(tr -d '\r' <said.txt)" in *"$text"*) ;; *) fail "$*: said '$(tr -d '\r' <said.txt)', not '$text'" ;; esac
}
frames() { "$native_tool" probe "$1" | sed -n 's/^frames: *\([0-9]*\) in the file.*/\1/p'; }

# --- Ctrl+C in the console, at several points ---------------------------------
"$native_tool" -q demo -o whole.avi --size 64x48 --frames 9000 --count 3000
for bytes in 20000 2000000; do
  rm -f int.avi rest.avi
  status=0
  wine "$windows/console_interrupt.exe" 1 int.avi $bytes "$windows_tool" --progress none demo -o int.avi --size 64x48 \
    --frames 9000 --count 3000 >said.txt 2>&1 || status=$?
  [ "$status" = 130 ] || fail "Ctrl+C at $bytes bytes: status $status: $(cat said.txt)"
  line=$(tr -d '\r' <said.txt)
  kept=$(printf '%s' "$line" | sed -n 's/^mireltio-avi: interrupted: int.avi holds frames 0 to \([0-9]*\) of 9000, a whole video; continue with --first \([0-9]*\) --count \([0-9]*\) and join$/\2 \3/p')
  [ -n "$kept" ] || fail "Ctrl+C at $bytes bytes said: $line"
  set -- $kept
  [ "$(frames int.avi)" = "$1" ] || fail "int.avi holds $(frames int.avi) frames, not $1"
  ffmpeg -nostdin -v error -i int.avi -f null - || fail "ffmpeg cannot decode int.avi"
  # The recipe of the line gives the one run's bytes.
  "$native_tool" -q demo -o rest.avi --size 64x48 --frames 9000 --first "$1" --count "$2"
  win -q join int.avi rest.avi >/dev/null
  cmp int.avi whole.avi || fail "the recipe after Ctrl+C at $bytes bytes is not the one run"
done
echo "Ctrl+C: the video finished, the recipe gives the one run"

# --- Wildcards without regard to case, in natural order -----------------------
mkdir frames
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=8x6:rate=1 -frames:v 20 "frames/f%d.png"
"$native_tool" -q encode -o teens.avi frames/f1?.png
for pattern in 'frames\F1?.PNG' 'frames\f1?.PNG' 'FRAMES\F1?.png'; do
  win -q encode -o case.avi -y "$pattern" >/dev/null
  cmp case.avi teens.avi || fail "$pattern did not give f10 to f19"
done
echo "wildcards: without regard to case"

# --- Lists as Windows programs write them --------------------------------------
mkdir café
cp frames/f1.png café/café1.png
cp frames/f2.png café/café2.png
"$native_tool" -q encode -o two.avi café/café1.png café/café2.png
printf 'café\\café1.png\r\ncafé\\café2.png\r\n' >utf8.txt
printf '\357\273\277café\\café1.png\r\ncafé\\café2.png\r\n' >utf8-mark.txt
printf 'caf\351\\caf\3511.png\r\ncaf\351\\caf\3512.png\r\n' >ansi.txt
printf '"%s\\café\\café1.png"\r\n   café\\café2.png  \r\n\r\n' "$(winepath -w "$work" | tr -d '\r')" >quoted.txt
iconv -f UTF-8 -t UTF-16LE utf8.txt | { printf '\377\376'; cat; } >utf16le.txt
iconv -f UTF-8 -t UTF-16BE utf8.txt | { printf '\376\377'; cat; } >utf16be.txt
for list in utf8 utf8-mark ansi quoted utf16le utf16be; do
  win -q encode -o list.avi -y "@$list.txt" >/dev/null
  cmp list.avi two.avi || fail "the list $list.txt did not give café1 and café2"
done
echo "lists: UTF-8 with and without a mark, the ANSI code page, quoted and padded, UTF-16 LE and BE"

# --- Numbered sequences, in Windows' names --------------------------------------
mkdir gaps
for k in 1 2 4; do cp "frames/f$k.png" "gaps/f000$k.png"; done
listing=$(ls -l gaps)
ends 1 "mireltio-avi: error: gaps\\F%04d.PNG: frame 3 is missing: gaps\\F0003.PNG (--allow-gaps goes on with the images there are)" \
  -q encode -o gap.avi 'gaps\F%04d.PNG'
ends 1 "mireltio-avi: error: gaps\\F*.PNG: frame 3 is missing: gaps\\f0003.png (" -q encode -o gap.avi 'gaps\F*.PNG'
ends 1 "mireltio-avi: error: gaps: frame 3 is missing: gaps\\f0003.png (" -q verify two.avi gaps
[ ! -e gap.avi ] && [ "$(ls -l gaps)" = "$listing" ] || fail "a refused sequence left a file"
ends 0 "mireltio-avi: gaps allowed: gaps\\F%04d.PNG: frame 3 is missing: gaps\\F0003.PNG; going on with the 3 images there are" \
  -q encode --allow-gaps -o gap.avi 'gaps\F%04d.PNG'
[ "$(frames gap.avi)" = 3 ] || fail "--allow-gaps did not take the 3 images there are"
# One status for a missing input, named or in a list; a wildcard only in the last part.
printf 'gaps\\f0001.png\r\ngaps\\f0009.png\r\n' >missing.txt
ends 1 "cannot read the list none.txt: no such file" -q encode -o gap2.avi @none.txt
ends 1 "cannot read gaps\\f0009.png: no such file" -q encode --allow-gaps -o gap2.avi @missing.txt
ends 1 "no such file: gaps\\f0009.png" -q encode -o gap2.avi 'gaps\f0009.png'
ends 1 "no such file: gap*\\f0001.png (* and ? stand only in the last part of a path: gap*\\ is taken as it is written" \
  -q encode -o gap2.avi 'gap*\f0001.png'
[ ! -e gap2.avi ] || fail "a missing input left an output"
echo "sequences: gaps named in Windows' names and refused, --allow-gaps; missing inputs status 1; wildcard folders"

# --- Device names, in every spelling; cmd's quote trap ---------------------------
listing=$(ls)
for name in NUL nul.avi aux.avi com1 CON 'lpt9.txt' 'COM1:' 'AUX:' 'NUL:' 'CON:' 'Com1.AVI' 'CONIN$' 'conout$.avi' \
            'COM¹' 'lpt²:' 'com0' 'gaps\Nul .txt' 'C:con'; do
  ends 2 "the name $name of -o is one that Windows keeps for a device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with a superscript 1, 2 or 3, CONIN\$ and CONOUT\$; in any case, with any extension or a colon after it, in any folder): choose another name" \
    -q demo -o "$name" --size 8x6 --frames 2
done
ends 2 "the name COM1: of --hashes is one that Windows keeps for a device" -q verify two.avi --hashes 'COM1:'
ends 0 "" -q demo -o com10.avi --size 8x6 --frames 1  # COM10 is no device's
rm com10.avi
# cmd hands "q dir\" over as q dir": no Windows name holds a quote.
ends 2 "-o q dir\" is not a name that Windows takes (a backslash before a closing quote keeps the quote in the name" \
  -q demo -o 'q dir"' --size 8x6 --frames 1
[ "$(ls)" = "$listing" ] || fail "a refused name left a file: $(ls)"
echo "device names: refused for -o and --hashes with a colon, an extension, in any case; the quote trap of -o"

# --- Past 260 characters -------------------------------------------------------
deep=long
for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do deep=$deep/abcdefghijklmnopqrstuvwxyz0123; done
mkdir -p "$deep"
cp frames/f1.png frames/f2.png frames/f3.png "$deep/"
win -q encode -o "$deep/by-wildcard.avi" "$deep/f*.png" >/dev/null
win -q encode -o "$deep/by-folder.avi" "$deep" >/dev/null
win -q encode -o "$deep/by-pattern.avi" "$deep/f%d.png" >/dev/null
"$native_tool" -q encode -o three.avi frames/f1.png frames/f2.png frames/f3.png
for made in by-wildcard by-folder by-pattern; do
  cmp "$deep/$made.avi" three.avi || fail "$made past 260 characters"
done
win -q demo -o "$deep/by-folder.avi" --size 8x6 --frames 2 >/dev/null  # replaced beside itself
head -c 300 "$deep/by-folder.avi" >"$deep/cut.avi"
says "repaired: 0 whole frames kept" win repair "$deep/cut.avi"
win -q join -o "$deep/joined.avi" "$deep/by-wildcard.avi" "$deep/by-pattern.avi" >/dev/null
[ "$(frames "$deep/joined.avi")" = 6 ] || fail "the join past 260 characters"
echo "past 260 characters: wildcards, folders, patterns, outputs, repair and join"

# --- Files that another program holds -------------------------------------------
cp frames/f3.png held.png
wine "$windows/hold_file.exe" alone held.png &
while [ ! -e held.png.ready ]; do sleep 0.05; done
says "cannot read held.png: it is open in another program, which does not share it" \
  win -q encode -o held.avi frames/f1.png held.png
[ ! -e held.avi ] || fail "an output was written before the held image was found"
touch held.png.go
wait
"$native_tool" -q demo -o played.avi --size 8x6 --frames 2
before=$(sha256sum <played.avi)
wine "$windows/hold_file.exe" player played.avi &
while [ ! -e played.avi.ready ]; do sleep 0.05; done
says "played.avi: nothing to repair" win repair played.avi
says "cannot write played.avi: it is open in another program, which does not share it" \
  win -q demo -o played.avi --size 8x6 --frames 2
says "cannot write played.avi: it is open in another program, which does not share it" \
  win -q join -o played.avi whole.avi rest.avi
touch played.avi.go
wait
[ "$(sha256sum <played.avi)" = "$before" ] || fail "played.avi was touched"
echo "held by another program: the image named, a finished video nothing to repair, an output refused"

# --- Room asked of Windows before anything is written ---------------------------
# 9,000,000 frames of 3840 x 2160: about 224 TB, more than any disk here.
says "mireltio-avi: error: huge.avi needs 223.95 TB; the disk holding it has " \
  win demo -o huge.avi --size 3840x2160 --frames 9000000
[ ! -e huge.avi ] || fail "huge.avi was written"
win --progress none demo --no-space-check -o small.avi --size 8x6 --frames 2 >/dev/null
[ "$(frames small.avi)" = 2 ] || fail "--no-space-check did not write"
echo "room: asked of GetDiskFreeSpaceExW, the export refused before it began"

# --- verify and machine progress, as on Linux -----------------------------------
# 7 x 5 frames: rows of 21 bytes padded to 24 in the file.
mkdir odd
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 12 -vf scale=7:5 "odd/o%02d.png"
win -q encode -o odd.avi 'odd\o*.png' >/dev/null
ffmpeg -nostdin -v error -i odd.avi -f framemd5 -pix_fmt bgr24 - | grep -v '^#software' >ffmpeg.md5
wine "$windows_tool" -q verify odd.avi 2>/dev/null | grep -v '^#software' >windows.md5
cmp ffmpeg.md5 windows.md5 || fail "the Windows tool's list is not ffmpeg's framemd5 (its #software line aside), LF and all"
says "PASS: odd.avi holds its 12 images, pixel for pixel" win verify odd.avi 'odd\O*.PNG'
[ "$(wine "$windows_tool" verify odd.avi 'odd\O*.PNG' 2>/dev/null | od -An -c | tr -d ' \n' | tail -c 3)" = 'l\n' ] ||
  fail "verify's PASS line does not end in LF alone"
printf 'odd\\o02.png\r\nodd\\o01.png\r\n' >swapped.txt
for k in 03 04 05 06 07 08 09 10 11 12; do printf 'odd\\o%s.png\r\n' "$k" >>swapped.txt; done
says "FAIL: odd.avi differs from its images in 2 of 12 frames: frames 0-1 differ, the first from odd\\o02.png at pixel" \
  win verify odd.avi @swapped.txt
win -q verify odd.avi --hashes odd.md5 >/dev/null
cp odd.md5 odd-before.md5
says "PASS: odd.avi holds the 12 frames of its list, hash for hash: their pixels" win verify odd.avi --against odd.md5
says "is one of the files that verify reads" win verify odd.avi --against odd.md5 --hashes odd.md5
cmp odd.md5 odd-before.md5 || fail "a refused --hashes changed the list"
win -q verify odd.avi --hashes odd.md5 >/dev/null  # replaced beside itself, then renamed
cmp odd.md5 odd-before.md5 || fail "the list written again differs"
[ ! -e odd.unfinished.md5 ] || fail "the list's replacement was left beside it"
win --progress json join -o odd2.avi odd.avi odd.avi | grep -q '^{"output":"odd2.avi","frame":24,"frames":24,"percent":100.0,' ||
  fail "no json progress line from the Windows tool's join"
win --progress lines verify odd2.avi --hashes odd2.md5 | grep -Eq '^frame 24/24 100\.0% [0-9.]+ fps eta 0 s$' ||
  fail "no lines progress from the Windows tool's verify"
echo "verify: framemd5's lines, PASS and FAIL, lists, and json and lines progress"
