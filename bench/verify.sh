#!/usr/bin/env bash
# Times verify against ffmpeg's framemd5 of the same file, both giving the
# same lines (checked first), and verify against the images it was encoded
# from:
#   - 1920 x 1080, 300 frames (1.9 GB);
#   - 640 x 480, 3,000 frames (2.8 GB);
#   - verify with --jobs 1 and with every processor; ffmpeg as it comes
#     (its decoder and its conversion to bgr24, which it threads itself);
#   - encode's 100 PNG images of 1280 x 720, verified pixel for pixel.
# Each file is read from the page cache (read once before), so that the
# figures are of the programs, not of the disk; best of $runs.
#   bench/verify.sh [--quick]
# Builds a Release tree in build/bench; writes about 5 GB in a temporary
# directory (removed afterwards). Needs ffmpeg and GNU time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1
runs=3
[ "$quick" = 1 ] && runs=1

. "$repo/bench/build.sh"
bench_build
tool="$repo/build/bench/mireltio-avi"
work=$(mktemp -d "${TMPDIR:-/tmp}/verify-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Best elapsed seconds and peak RSS (KiB) of a command over $runs runs: "S KIB".
best() {
  local s="" kib=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time" bash -c "$1" >/dev/null 2>&1
    read -r t m <"$work/time"
    s=$(awk -v a="$t" -v b="$s" 'BEGIN { print (b == "" || a < b) ? a : b }')
    kib=$m
  done
  echo "$s $kib"
}
rate() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / 1e6 / s }'; }

echo "| video | frames | size | ffmpeg framemd5 | verify --jobs 1 | verify (all $(nproc) processors) | faster than ffmpeg |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for row in "1920x1080 300" "640x480 3000"; do
  read -r size frames <<<"$row"
  [ "$quick" = 1 ] && frames=$((frames / 10))
  video="$work/v.avi"
  "$tool" -q demo -o "$video" --size "$size" --frames "$frames"
  bytes=$(stat -c %s "$video")
  cat "$video" >/dev/null
  # The same lines, or the figures mean nothing.
  ffmpeg -nostdin -v error -i "$video" -f framemd5 -pix_fmt bgr24 - | grep -v '^#software' >"$work/ffmpeg.md5"
  "$tool" -q verify "$video" | grep -v '^#software' >"$work/verify.md5"
  cmp -s "$work/ffmpeg.md5" "$work/verify.md5" || { echo "verify's lines differ from ffmpeg's" >&2; exit 1; }
  read -r ff ffkib < <(best "ffmpeg -nostdin -v error -i '$video' -f framemd5 -pix_fmt bgr24 -")
  read -r one onekib < <(best "'$tool' --progress none verify --jobs 1 '$video'")
  read -r all allkib < <(best "'$tool' --progress none verify '$video'")
  echo "| $size | $frames | $(awk -v b="$bytes" 'BEGIN { printf "%.2f GB", b / 1e9 }') |" \
       "$ff s ($(rate "$bytes" "$ff") MB/s, $((ffkib / 1024)) MiB) |" \
       "$one s ($(rate "$bytes" "$one") MB/s, $((onekib / 1024)) MiB) |" \
       "$all s ($(rate "$bytes" "$all") MB/s, $((allkib / 1024)) MiB) |" \
       "$(awk -v a="$ff" -v b="$all" 'BEGIN { printf "%.1f×", a / b }') |"
  rm -f "$video"
done

mkdir -p "$work/png"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 100 "$work/png/f%03d.png"
"$tool" -q encode -o "$work/e.avi" "$work"/png/*.png
cat "$work"/png/*.png "$work/e.avi" >/dev/null
"$tool" --progress none verify "$work/e.avi" "$work"/png/*.png >/dev/null
read -r one _ < <(best "'$tool' --progress none verify --jobs 1 '$work/e.avi' '$work'/png/*.png")
read -r all _ < <(best "'$tool' --progress none verify '$work/e.avi' '$work'/png/*.png")
read -r dec _ < <(best "ffmpeg -nostdin -v error -i '$work/png/f%03d.png' -f framemd5 -pix_fmt bgr24 -")
echo
echo "| against 100 PNG images of 1280 x 720 | seconds |"
echo "|---|---:|"
echo "| verify --jobs 1 | $one |"
echo "| verify (all processors) | $all |"
echo "| ffmpeg framemd5 of the images alone (decode only, no comparison) | $dec |"
