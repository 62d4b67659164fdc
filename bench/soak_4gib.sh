#!/usr/bin/env bash
# Writes one real file past 4 GiB through the tool and the module (OpenDML),
# and checks it with ffprobe, ffmpeg and the tool's probe; then cuts it past
# 4 GiB and repairs it, counting what the repair reads. Not part of CI:
# it needs about 4.4 GB of disk and a minute or two.
#   bench/soak_4gib.sh [DIRECTORY]     (default: a temporary directory)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$(mktemp -d)}
file="$dir/soak.avi"
cmake --preset linux >/dev/null
cmake --build --preset linux --target mireltio-avi >/dev/null
tool="$repo/build/linux/mireltio-avi"

start=$(date +%s.%N)
"$tool" -q demo -o "$file" --size 1920x1080 --frames 700 --fps 25
end=$(date +%s.%N)
bytes=$(stat -c %s "$file")
awk -v b="$bytes" -v s="$start" -v e="$end" 'BEGIN {
  printf "wrote %.0f bytes (%.2f GiB) in %.1f s: %.1f MB/s, %.1f frames/s\n", b, b / 2^30, e - s, b / (e - s) / 1e6, 700 / (e - s) }'

"$tool" probe "$file"
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets,width,height,r_frame_rate -of default=nw=1 "$file")
echo "$frames"
start=$(date +%s.%N)
messages=$(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1)
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "ffmpeg decoded it in %.1f s\n", e - s }'
[ -z "$messages" ] || { echo "ffmpeg: $messages"; exit 1; }
echo "$frames" | grep -qx "nb_read_packets=700"
[ "$bytes" -gt $((4 * 1024 * 1024 * 1024)) ]
echo "ok: 700 frames past 4 GiB, read and decoded cleanly"

# Cut past 4 GiB in the middle of a frame, as a killed export leaves it: the
# repair reads the heads and indexes it walks, not one frame's pixels.
. "$repo/bench/build.sh"
bench_build read_bench
truncate -s $(( bytes - 3 * 1920 * 1080 * 3 - 1000000 )) "$file"
[ "$(stat -c %s "$file")" -gt $((4 * 1024 * 1024 * 1024)) ]
repaired=$("$repo/build/bench/bench/read_bench" repair "$file")
echo "$repaired"
read_bytes=$(awk '{ print $3 }' <<<"$repaired")
[ "$read_bytes" -lt $(( 1920 * 1080 * 3 )) ] || { echo "the repair read $read_bytes bytes: more than a frame"; exit 1; }
"$tool" probe "$file" | grep -q "structure:  consistent"
echo "ok: cut past 4 GiB, repaired reading $read_bytes bytes"
[ -n "${1:-}" ] || rm -rf "$dir"
