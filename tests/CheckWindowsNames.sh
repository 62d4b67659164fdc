#!/bin/sh
# The Windows tool takes any file name: run from a folder named "山 tools"
# with its module beside it, it writes 山.avi, encodes café*.png into
# "Ölberg flyover.avi" (the same bytes as the native tool's), and probes and
# repairs files of such names, takes them from a list and joins them. Its
# manifest makes UTF-8 the process's code page, which the module's narrow
# file functions then take as they are. With "ansi", WINDOWS_TOOL is a build
# whose manifest does not (as Windows before 10 1903 ignores it): the code
# page is then 1252, and names outside it reach the module as short names.
#   CheckWindowsNames.sh WINDOWS_TOOL NATIVE_TOOL [ansi]
set -eu
windows_tool=$1
native_tool=$2
mode=${3:-utf8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir "山 tools" frames
cp "$windows_tool" "山 tools/mireltio-avi.exe"
cp "$(dirname "$windows_tool")/Mireltio_AVI.dll" "山 tools/"
tool="山 tools/mireltio-avi.exe"
export WINEDEBUG=-all

wine "$tool" -q demo -o 山.avi --size 16x8 --frames 3
wine "$tool" probe 山.avi | tr -d '\r' | grep -q "structure:  consistent"

ffmpeg -nostdin -v error -f lavfi -i testsrc=size=12x6:rate=1 -frames:v 3 "frames/café%d.png"
wine "$tool" -q encode -o "Ölberg flyover.avi" "frames/café*.png"
"$native_tool" -q encode -o native.avi frames/café1.png frames/café2.png frames/café3.png
cmp "Ölberg flyover.avi" native.avi

# A list in UTF-8 names them too, whatever the code page.
printf 'frames/café1.png\r\nframes/café2.png\r\nframes/café3.png\r\n' >"列表.txt"
wine "$tool" -q encode -o "山 list.avi" "@列表.txt"
cmp "山 list.avi" native.avi
# Joined: ranges of the fly-over into 山 whole.avi.
wine "$tool" -q demo -o "山 a.avi" --size 16x8 --frames 3 --count 1 --jobs 1
wine "$tool" -q demo -o "山 b.avi" --size 16x8 --frames 3 --first 1 --jobs 1
wine "$tool" -q join -o "山 whole.avi" "山 a.avi" "山 b.avi"
cmp "山 whole.avi" 山.avi
wine "$tool" -q join "山 a.avi" "山 b.avi"
cmp "山 a.avi" 山.avi

head -c 300 山.avi >"山 cut.avi"
wine "$tool" repair "山 cut.avi" 2>&1 | tr -d '\r' | grep -q "repaired: 0 whole frames kept"
wine "$tool" probe "山 cut.avi" | tr -d '\r' | grep -q "structure:  consistent"
# A module that cannot be loaded is named in Windows' separators: one that
# is not there with the hint to keep it beside the tool, one that is no
# module with the system's reason in words.
mkdir alone
cp "$windows_tool" alone/mireltio-avi.exe
printf 'not a module' >alone/not-a-module.dll
said=$(wine alone/mireltio-avi.exe -q demo -o alone.avi --frames 1 2>&1 | tr -d '\r' || true)
printf '%s\n' "$said" | grep -q 'cannot load .*alone\\Mireltio_AVI.dll: no such file (keep Mireltio_AVI.dll in the tool.s folder, or give --module PATH)$' ||
  { echo "missing module: $said"; exit 1; }
said=$(wine alone/mireltio-avi.exe --module 'alone\not-a-module.dll' -q demo -o alone.avi --frames 1 2>&1 | tr -d '\r' || true)
printf '%s\n' "$said" | grep -q 'cannot load alone\\not-a-module.dll: [A-Z][a-z]' || { echo "module load error: $said"; exit 1; }
[ ! -s alone.avi ] || { echo "alone.avi was written without a module"; exit 1; }
echo "any name ($mode): 山.avi, café*.png into Ölberg flyover.avi, a list, joins, a tool in 山 tools; load errors in words"
