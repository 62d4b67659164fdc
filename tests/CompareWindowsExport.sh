#!/bin/sh
# Exports the same images with the Windows tool and module (under Wine) and
# with the native build, then checks that the two files are the same bytes
# and that ffmpeg decodes the Windows file cleanly to the images' pixels,
# also when cmd hands the tool a wildcard, a folder or a list of the images;
# then renders the fly-over with both tools and compares those files too.
#   CompareWindowsExport.sh WINDOWS_TOOL NATIVE_TOOL
set -eu
windows_tool=$1
native_tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Four frames of an odd width, every pixel from ffmpeg's test pattern.
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=37x21:rate=1 -frames:v 4 image%d.ppm
images="image1.ppm image2.ppm image3.ppm image4.ppm"

WINEDEBUG=-all wine "$windows_tool" -q encode --fps 12.5 -o windows.avi $images
"$native_tool" -q encode --fps 12.5 -o native.avi $images

cmp windows.avi native.avi

# The same frames named without a shell's help, as cmd hands them over
# unexpanded: a wildcard, a folder, and a list with CR LF line ends.
exe=$(WINEDEBUG=-all winepath -w "$windows_tool")
mkdir sequence
cp $images sequence/
printf 'image1.ppm\r\nimage2.ppm\r\n\r\nimage3.ppm\r\nimage4.ppm\r\n' >list.txt
for names in "image*.ppm" "sequence" "@list.txt"; do
  rm -f sequence.avi
  WINEDEBUG=-all wine cmd /c "$exe" -q encode --fps 12.5 -o sequence.avi "$names"
  cmp sequence.avi native.avi
done
messages=$(ffmpeg -nostdin -v error -i windows.avi -f null - 2>&1)
[ -z "$messages" ] || { echo "ffmpeg: $messages"; exit 1; }
ffmpeg -nostdin -v error -i windows.avi -f rawvideo -pix_fmt rgb24 decoded.rgb
ffmpeg -nostdin -v error -i image%d.ppm -f rawvideo -pix_fmt rgb24 expected.rgb
cmp decoded.rgb expected.rgb
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 windows.avi)
[ "$frames" = 4 ] || { echo "ffprobe counts $frames frames"; exit 1; }
echo "same $(wc -c < windows.avi) bytes from both builds; decoded as the images"

# The fly-over: the same bytes from both tools, at three sizes (one of them
# odd, with padded rows) and over whole camera loops.
for case in "64x48 12" "37x23 9" "320x240 50"; do
  set -- $case
  WINEDEBUG=-all wine "$windows_tool" -q demo -y -o windows-demo.avi --size "$1" --frames "$2" --jobs 1
  "$native_tool" -q demo -y -o native-demo.avi --size "$1" --frames "$2" --jobs 1
  cmp windows-demo.avi native-demo.avi
done
echo "the same fly-over from both builds at 64x48, 37x23 and 320x240"

# An export continued and one joined from ranges, by the Windows tool: the
# bytes of the one uninterrupted export. The first file is what a host
# killed after 5 frames leaves (the export writes forward, frames of 37 x 23
# from byte 224 on, 2,584 bytes each with their heads), repaired.
"$native_tool" -q demo -o whole.avi --size 37x23 --frames 12 --jobs 1
head -c $((224 + 5 * 2584 + 1000)) whole.avi >video.avi
WINEDEBUG=-all wine "$windows_tool" -q repair video.avi
WINEDEBUG=-all wine "$windows_tool" -q demo -o rest.avi --size 37x23 --frames 12 --first 5 --jobs 1
WINEDEBUG=-all wine "$windows_tool" -q join video.avi rest.avi
cmp video.avi whole.avi
for k in 0 1 2; do
  WINEDEBUG=-all wine "$windows_tool" -q demo -o "range$k.avi" --size 37x23 --frames 12 --first $((k * 4)) --count 4 --jobs 1
done
WINEDEBUG=-all wine "$windows_tool" -q join -o joined.avi range0.avi range1.avi range2.avi
cmp joined.avi whole.avi
echo "a continued export and one joined from ranges: the uninterrupted export's bytes"

# 20,000 frames through one list, far past every command-line limit (cmd's
# 8,191 characters, CreateProcess's 32,767): the same bytes as the native tool.
mkdir many
(cd many && ffmpeg -nostdin -v error -f lavfi -i testsrc=size=4x4:rate=25 -frames:v 20000 f%05d.ppm)
(cd many && ls | grep "\.ppm$" | awk '{ printf "%s\r\n", $0 }') >many/list.txt
WINEDEBUG=-all wine "$windows_tool" -q encode -o many-windows.avi @many/list.txt
"$native_tool" -q encode -o many-native.avi @many/list.txt
cmp many-windows.avi many-native.avi
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 many-windows.avi)
[ "$frames" = 20000 ] || { echo "ffprobe counts $frames frames"; exit 1; }
ffmpeg -nostdin -v error -i many-windows.avi -f rawvideo -pix_fmt rgb24 many-decoded.rgb
ffmpeg -nostdin -v error -i many/f%05d.ppm -f rawvideo -pix_fmt rgb24 many-expected.rgb
cmp many-decoded.rgb many-expected.rgb
echo "20,000 frames through a list: the same bytes from both builds, decoded as the images"
