#!/usr/bin/env bash
# Times `mireltio-avi join` against `cat` of the same parts' bytes, and prints
# the figures as a Markdown table:
#   - resume: FIRST is an export of the whole video killed after a tenth of
#     its frames and repaired, the part holds the rest; joined in place;
#   - ranges: four parts of a quarter of the frames each, joined into a new
#     file with -o.
# Frames of 1280 x 720 (2.76 MB each). `cat` copies the parts into one new
# file on the same disk, alone and followed by `sync` of that file (the join
# syncs its file before it answers, as the module's close does). Each
# command runs in turn, five times; the best of each is kept, with the page
# cache warm for all.
#   bench/join.sh [--quick]
# Builds a Release tree in build/bench; writes its files (about 11 GB, 2 GB
# with --quick) in a temporary directory, removed afterwards. Needs GNU time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
frames=1000 runs=5
[ "${1:-}" = "--quick" ] && frames=200 runs=2

. "$repo/bench/build.sh"
bench_build
tool="$repo/build/bench/mireltio-avi"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/join-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
width=1280 height=720
quarter=$((frames / 4)) head=$((frames / 10))
frame=$((width * 3 * height))  # rows of 3840 bytes need no padding

seconds() { /usr/bin/time -f "%e" -o time "$@" >/dev/null 2>&1; cat time; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
demo() { "$tool" -q demo --size ${width}x$height --frames $frames "$@"; }

for k in 0 1 2 3; do demo --first $((k * quarter)) --count $quarter -o "part$k.avi"; done
demo --first $head -o rest.avi
# What a host killed after `head` frames leaves (the export writes forward,
# an AVI 1.0 file's frames from byte 224 on), repaired.
demo -o first.avi
truncate -s $((224 + head * (8 + frame) + frame / 2)) first.avi
"$tool" -q repair first.avi

resume_join() { cp first.avi video.avi && sync video.avi && seconds "$tool" -q join video.avi rest.avi; }
resume_cat() { seconds sh -c 'cat rest.avi > copy'; }
resume_cat_sync() { seconds sh -c 'cat rest.avi > copy && sync copy'; }
ranges_join() { rm -f out.avi; seconds "$tool" -q join -o out.avi part0.avi part1.avi part2.avi part3.avi; }
ranges_cat() { seconds sh -c 'cat part0.avi part1.avi part2.avi part3.avi > copy'; }
ranges_cat_sync() { seconds sh -c 'cat part0.avi part1.avi part2.avi part3.avi > copy && sync copy'; }

declare -A best
for _ in $(seq $runs); do
  for run in resume_join resume_cat resume_cat_sync ranges_join ranges_cat ranges_cat_sync; do
    s=$($run)
    rm -f copy
    best[$run]=$(min "$s" "${best[$run]:-}")
  done
done
demo -o whole.avi
cmp -s video.avi whole.avi && cmp -s out.avi whole.avi || { echo "the joins are not the one export" >&2; exit 1; }

echo "## join against cat of the same parts, best of $runs (seconds), $frames frames of ${width} × ${height}"
echo
echo "| case | parts' bytes | join | cat | join / cat | cat + sync | join / (cat + sync) |"
echo "|---|---|---|---|---|---|---|"
row() {  # CASE NAME BYTES
  local j=${best[$1_join]} c=${best[$1_cat]} cs=${best[$1_cat_sync]}
  echo "| $2 | $3 | $j | $c | $(ratio "$j" "$c") | $cs | $(ratio "$j" "$cs") |"
}
row resume "resume: $((frames - head)) frames in place" "$(stat -c %s rest.avi)"
row ranges "ranges: 4 × $quarter frames into -o OUT" "$(du -cb part?.avi | tail -1 | cut -f1)"

# A first file whose header reserves room for a million RIFFs (a stream of
# 420 x 420 declared for 2^31 - 1 frames, closed after 3): in place, the
# join sets every reserved entry of its super index back one word a write.
rm -f part?.avi rest.avi first.avi video.avi out.avi whole.avi
"$repo/build/bench/bench/read_bench" unfinished 420 420 2147483647 3 huge.avi
"$tool" -q repair huge.avi
"$tool" -q demo --size 420x420 --frames 6 --first 3 -o huge-rest.avi
cp huge.avi huge-copy.avi
/usr/bin/time -f "%e %M" -o time "$tool" -q join huge.avi huge-rest.avi
read -r s kib <time
"$tool" -q join -o huge-out.avi huge-copy.avi huge-rest.avi
cmp -s huge.avi huge-out.avi || { echo "the join in place is not the join into a new file" >&2; exit 1; }
echo
echo "## join in place of a first file whose header reserves a million RIFFs"
echo
echo "| file | seconds | peak RSS (KiB) |"
echo "|---|---|---|"
echo "| 420 × 420 declared 2^31 − 1, 3 frames, $(stat -c %s huge-copy.avi) bytes, + 3 frames | $s | $kib |"
