#!/bin/sh
# The Windows tool's outputs under Wine, on a small disk of the test's own
# (a 256 KiB tmpfs mapped as a drive; it needs root to mount, and is skipped
# without): the room asked of the output's folder for a new file, a
# replacement and a join in place; a disk that fills anyway named as full,
# at the open, during an export, a replacement and a join (in place, into a
# new file, over an existing one), with what is left as each line says; a
# read-only disk that is also small named as read-only; read-only files
# refused with -y too; and the one file beside a replacement across a
# failure, a second failure and a run that ends well. Every file that a line
# says is as it was is compared byte for byte.
#   CheckWindowsOutputs.sh WINDOWS_TOOL NATIVE_TOOL
set -eu
windows_tool=$1
native_tool=$2
windows_tool=$(cd "$(dirname "$windows_tool")" && pwd)/$(basename "$windows_tool")
native_tool=$(cd "$(dirname "$native_tool")" && pwd)/$(basename "$native_tool")
export WINEDEBUG=-all
work=$(mktemp -d)
dosdevices=${WINEPREFIX:-$HOME/.wine}/dosdevices
small= readonly=
cleanup() {
  for letter in $small $readonly; do rm -f "$dosdevices/$letter:"; done
  for disk in "$work/small" "$work/readonly"; do umount "$disk" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir small readonly
if ! mount -t tmpfs -o size=256k none small 2>/dev/null || ! mount -t tmpfs -o size=256k,ro none readonly 2>/dev/null; then
  echo "no tmpfs can be mounted here (root is needed): the small disk is skipped"
  exit 77
fi
wine cmd /c exit >/dev/null 2>&1  # the prefix made, its dosdevices among it
for letter in s t u v w x y; do  # two letters that no drive has
  [ -e "$dosdevices/$letter:" ] && continue
  if [ -z "$small" ]; then small=$letter; else readonly=$letter; break; fi
done
[ -n "$readonly" ] || { echo "no free drive letter" >&2; exit 1; }
ln -s "$work/small" "$dosdevices/$small:"
ln -s "$work/readonly" "$dosdevices/$readonly:"
S=$(echo "$small" | tr a-z A-Z):
R=$(echo "$readonly" | tr a-z A-Z):

fail() { echo "$*" >&2; exit 1; }
# STATUS LINE COMMAND...: the Windows tool's COMMAND ends with STATUS and its last line is LINE.
says() {
  status=$1 line=$2
  shift 2
  got=0
  wine "$windows_tool" "$@" >said.txt 2>&1 || got=$?
  last=$(tr -d '\r' <said.txt | tail -n 1)
  [ "$got" = "$status" ] || fail "$*: status $got, not $status: $(cat said.txt)"
  [ "$last" = "mireltio-avi: error: $line" ] || fail "$*: said '$last', not '$line'"
}
frames() { "$native_tool" probe "$1" | sed -n 's/^frames: *\([0-9]*\) in the file.*/\1/p'; }
empty_small() { rm -rf small/* small/.[!.]* 2>/dev/null || true; }
fill_small() { dd if=/dev/zero of=small/filler bs=4096 2>/dev/null || true; }
same() { cmp -s "$1" "$2" || fail "$1 is not as it was"; }

"$native_tool" -q demo -o a.avi --size 64x48 --frames 15
"$native_tool" -q demo -o b.avi --size 64x48 --frames 15
"$native_tool" -q demo -o rest.avi --size 64x48 --frames 60 --first 10

# --- Room asked of the output's folder, before anything is written --------------
says 1 "$S\\new.avi needs 554.63 kB; the disk holding it has 262.14 kB free" \
  demo -o "$S\\new.avi" --size 64x48 --frames 60
[ -z "$(ls small)" ] || fail "the refused export left $(ls small)"
"$native_tool" -q demo -o small/keep.avi --size 64x48 --frames 2
cp small/keep.avi keep-before.avi
free=$(df -B1 --output=avail small | tail -n 1)
says 1 "$S\\keep.avi needs 554.63 kB; the disk holding it has $(awk -v b="$free" 'BEGIN { printf "%.2f kB", b / 1000 }') free" \
  demo -y -o "$S\\keep.avi" --size 64x48 --frames 60
same small/keep.avi keep-before.avi
[ ! -e small/keep.partial.avi ] || fail "the refused replacement left keep.partial.avi"
empty_small
"$native_tool" -q demo -o small/first.avi --size 64x48 --frames 60 --count 10
cp small/first.avi first-before.avi
free=$(df -B1 --output=avail small | tail -n 1)
says 1 "$S\\first.avi needs 462.00 kB more; the disk holding it has $(awk -v b="$free" 'BEGIN { printf "%.2f kB", b / 1000 }') free" \
  join "$S\\first.avi" rest.avi
same small/first.avi first-before.avi
echo "room: asked of the folder for a new file, a replacement and a join in place, nothing written"

# --- A disk that fills anyway -----------------------------------------------------
empty_small
fill_small
says 1 "cannot write $S\\open.avi: the disk is full" demo --no-space-check -o "$S\\open.avi" --size 64x48 --frames 2
[ ! -e small/open.avi ] || fail "a refused open left open.avi"
empty_small
status=0
wine "$windows_tool" -q demo --no-space-check -o "$S\\mid.avi" --size 64x48 --frames 60 >said.txt 2>&1 || status=$?
kept=$(tr -d '\r' <said.txt | tail -n 1 |
  sed -n "s/^mireltio-avi: error: cannot write $S\\\\mid.avi: the disk is full; $S\\\\mid.avi holds \([0-9]*\) whole frames: mireltio-avi repair $S\\\\mid.avi finishes it$/\1/p")
[ "$status" = 1 ] && [ -n "$kept" ] || fail "a full disk during an export said: $(cat said.txt)"
cp small/mid.avi mid.avi
"$native_tool" -q repair mid.avi
[ "$(frames mid.avi)" = "$kept" ] || fail "mid.avi keeps $(frames mid.avi) frames, not $kept"
empty_small
"$native_tool" -q demo -o small/keep.avi --size 64x48 --frames 2
cp small/keep.avi keep-before.avi
status=0
wine "$windows_tool" -q demo -y --no-space-check -o "$S\\keep.avi" --size 64x48 --frames 60 >said.txt 2>&1 || status=$?
tr -d '\r' <said.txt | tail -n 1 | grep -Eq "^mireltio-avi: error: cannot write $S\\\\keep.partial.avi: the disk is full; $S\\\\keep.avi is as it was, and $S\\\\keep.partial.avi holds [0-9]+ whole frames: mireltio-avi repair $S\\\\keep.partial.avi finishes it, then rename it to $S\\\\keep.avi$" ||
  fail "a full disk during a replacement said: $(cat said.txt)"
same small/keep.avi keep-before.avi
empty_small
"$native_tool" -q demo -o small/first.avi --size 64x48 --frames 60 --count 10
cp small/first.avi first-before.avi
says 1 "$S\\first.avi cannot be written: the disk is full: $S\\first.avi is as it was" \
  join --no-space-check "$S\\first.avi" rest.avi
same small/first.avi first-before.avi
empty_small
says 1 "$S\\joined.avi cannot be written: the disk is full; nothing was kept" \
  join --no-space-check -o "$S\\joined.avi" a.avi b.avi
[ ! -e small/joined.avi ] || fail "a join that met a full disk left joined.avi"
"$native_tool" -q demo -o small/joined.avi --size 64x48 --frames 2
cp small/joined.avi joined-before.avi
says 1 "$S\\joined.partial.avi cannot be written: the disk is full; nothing was kept; $S\\joined.avi is as it was" \
  join -y --no-space-check -o "$S\\joined.avi" a.avi b.avi
same small/joined.avi joined-before.avi
[ ! -e small/joined.partial.avi ] || fail "the join over joined.avi left joined.partial.avi"
echo "a full disk: named at the open, during an export, a replacement and joins, with what is left"

# --- Read-only ----------------------------------------------------------------------
says 1 "cannot write $R\\a.avi: permission denied" demo -o "$R\\a.avi" --size 64x48 --frames 60
"$native_tool" -q demo -o locked.avi --size 8x6 --frames 3
cp locked.avi locked-before.avi
wine cmd /c attrib +r locked.avi >/dev/null 2>&1
for y in "" -y; do
  says 1 "cannot write locked.avi: it is read-only: make it writable first (-y does not write over a read-only file)" \
    demo $y -o locked.avi --size 8x6 --frames 2
  says 1 "locked.avi is read-only: make it writable, or give -o OUT for a new file" join $y locked.avi a.avi
done
same locked.avi locked-before.avi
wine cmd /c attrib locked.avi 2>/dev/null | tr -d '\r' | grep -q '^A *R ' || fail "the read-only mark is gone"
echo "read-only: a small read-only disk named for what it is, a read-only file refused with -y too"

# --- One file beside a replacement ---------------------------------------------------
for k in 1 2 3; do { printf 'P6\n8 6\n255\n'; head -c 144 /dev/urandom; } >f$k.ppm; done
head -c 51 f3.ppm >cut.ppm
"$native_tool" -q demo -o re.avi --size 8x6 --frames 5
cp re.avi re-before.avi
for run in 1 2; do
  says 1 "cannot read cut.ppm: the file ends before its pixels do (51 of 155 bytes); re.avi is as it was, and re.partial.avi holds the 2 frames exported before, a whole video: rename it to re.avi to keep them" \
    encode -y -o re.avi f1.ppm f2.ppm cut.ppm
  same re.avi re-before.avi
  [ "$(ls re.*)" = "$(printf 're.avi\nre.partial.avi')" ] || fail "after failure $run: $(ls re.*)"
done
wine "$windows_tool" -q encode -y -o re.avi f1.ppm f2.ppm f3.ppm
[ "$(ls re.*)" = re.avi ] || fail "after the run that ended well: $(ls re.*)"
[ "$(frames re.avi)" = 3 ] || fail "re.avi holds $(frames re.avi) frames"
echo "one file beside a replacement: reused by the next run, gone once a run ends well"
