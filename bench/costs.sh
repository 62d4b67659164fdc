#!/usr/bin/env bash
# What probe, repair and join cost on files whose header reserves room for
# millions of RIFFs, legitimate and hostile: seconds (best of three) and
# peak memory, printed as a Markdown table.
#   - 640 x 480 declared for 2^31 - 1 frames, closed after 3 (1.84 million
#     RIFFs reserved, a 29 MB header): repair of it killed, join in place and
#     into a new file of 3 more frames, against cat + sync of the part;
#   - 3300 x 3300 declared for 1.5e9 frames, closed with none (a 750 MB
#     header): repair, and a one-frame join, against reading the header once;
#   - the first 4 KiB of each padded to a sparse 1 TB (a hostile header):
#     probe and repair.
#   bench/costs.sh
# Builds a Release tree in build/bench; writes about 2 GB in a temporary
# directory under ${TMPDIR:-/var/tmp}, removed afterwards. Needs GNU time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/build.sh"
bench_build
tool="$repo/build/bench/mireltio-avi"
reads="$repo/build/bench/bench/read_bench"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/costs-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The seconds and peak KiB of a command: best time of three runs, each on a
# fresh copy made by PREPARE (a shell command).
best() {  # PREPARE COMMAND...
  local prepare=$1 s="" kib=0
  shift
  for _ in 1 2 3; do
    eval "$prepare"
    /usr/bin/time -f "%e %M" -o time "$@" >/dev/null 2>&1 || true
    read -r t k < <(tail -n 1 time)  # after a line of its own for a failed command
    s=$(awk -v a="$t" -v b="$s" 'BEGIN { print (b == "" || a < b) ? a : b }')
    [ "$k" -gt "$kib" ] && kib=$k
  done
  echo "$s $kib"
}
row() { echo "| $1 | $2 | $3 | $4 |"; }

echo "## Files whose header reserves millions of RIFFs: best of three (seconds), peak RSS (KiB)"
echo
echo "| file | what | seconds | peak RSS (KiB) |"
echo "|---|---|---|---|"

# 640 x 480, 2^31 - 1 declared, 3 frames.
"$reads" unfinished 640 480 2147483647 3 wide-killed.avi
cp wide-killed.avi wide.avi && "$tool" -q repair wide.avi
"$tool" -q demo -o rest.avi --size 640x480 --frames 6 --first 3
wide="640 × 480 declared 2^31 − 1, 3 frames ($(stat -c %s wide.avi) bytes)"
read -r s k < <(best "cp wide-killed.avi w.avi" "$tool" -q repair w.avi)
row "$wide, killed" repair "$s" "$k"
read -r s k < <(best "cp wide.avi w.avi" "$tool" -q join w.avi rest.avi)
row "$wide" "join in place of 3 frames" "$s" "$k"
read -r s k < <(best "cp wide.avi w.avi; rm -f o.avi" "$tool" -q join -o o.avi w.avi rest.avi)
row "$wide" "join -o of 3 frames" "$s" "$k"
read -r s k < <(best "rm -f copy" sh -c 'cat rest.avi > copy && sync copy')
row "rest.avi, $(stat -c %s rest.avi) bytes" "cat + sync" "$s" "$k"

# 3300 x 3300, 1.5e9 declared, no frame.
"$reads" unfinished 3300 3300 1500000000 0 tall-killed.avi
cp tall-killed.avi tall.avi && "$tool" -q repair tall.avi
"$tool" -q demo -o one.avi --size 3300x3300 --frames 1
tall="3300 × 3300 declared 1.5e9, no frame ($(stat -c %s tall.avi) bytes)"
read -r s k < <(best "cp tall-killed.avi t.avi" "$tool" -q repair t.avi)
row "$tall, killed" repair "$s" "$k"
read -r s k < <(best "cp tall.avi t.avi" "$tool" -q join t.avi one.avi)
row "$tall" "join in place of 1 frame" "$s" "$k"
read -r s k < <(best "true" sh -c 'cat tall.avi > /dev/null')
row "$tall" "reading it once (cat)" "$s" "$k"

# Hostile: the first 4 KiB of each, padded to a sparse 1 TB.
for name in wide tall; do
  head -c 4096 "$name-killed.avi" > "$name-hostile.avi"
  truncate -s 1T "$name-hostile.avi"
  read -r s k < <(best "true" "$tool" probe "$name-hostile.avi")
  row "the first 4 KiB of $name-killed.avi in a sparse 1 TB" probe "$s" "$k"
  read -r s k < <(best "true" "$tool" -q repair "$name-hostile.avi")
  row "the same" repair "$s" "$k"
done
