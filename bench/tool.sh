#!/usr/bin/env bash
# Times the command-line tool side by side with what bounds it, and prints the
# figures as Markdown tables:
#   - encode of 100 PNG images of 1280 x 720 against ffmpeg's own encode of
#     them into the same uncompressed AVI;
#   - demo of 100 frames of 1920 x 1080 against the export of the same frames
#     rendered beforehand (export_bench rendered);
#   - each also on 4 and on 2 processors (taskset) and with --jobs 1;
#   - peak memory of encode and demo for 20 and 2,000 frames.
#   bench/tool.sh [--quick]
# Builds a Release tree in build/bench; writes its files in a temporary
# directory (removed afterwards). Needs ffmpeg, GNU time and taskset.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1
runs=7
[ "$quick" = 1 ] && runs=2

. "$repo/bench/build.sh"
bench_build
tool="$repo/build/bench/mireltio-avi"
bench="$repo/build/bench/bench/export_bench"
module="$repo/build/bench/Mireltio_AVI.so"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
processors=$(nproc)
# The processors of each row: all, four, two.
rows=(all 0-3 0,1)

# Seconds and peak RSS (KiB) of one command: "S KIB".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Best seconds of each command of a set, run in turn $runs times, so that all
# see the same machine (its speed varies by tens of percent between runs).
# Arguments: commands as strings; prints the best of each, one per line.
best_of() {
  local -a best=()
  for _ in $(seq "$runs"); do
    local i=0
    for command in "$@"; do
      local s
      s=$(measure bash -c "$command" | awk '{print $1}')
      best[i]=$(min "$s" "${best[i]:-}")
      i=$((i + 1))
    done
  done
  printf '%s\n' "${best[@]}"
}

mkdir -p "$work/png"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 100 "$work/png/f%03d.png"
cat "$work"/png/*.png >/dev/null  # cached

echo "## encode of 100 PNG images of 1280 × 720, best of $runs, alternating (seconds)"
echo
echo "| processors | mireltio-avi encode | --jobs 1 | ffmpeg | encode / ffmpeg |"
echo "|---|---|---|---|---|"
for cpus in "${rows[@]}"; do
  prefix=""
  label=$processors
  if [ "$cpus" != all ]; then prefix="taskset -c $cpus "; label=$(taskset -c "$cpus" nproc); fi
  encode="cd '$work/png' && $prefix'$tool' -q encode -y -o '$work/e.avi' f*.png"
  encode1="cd '$work/png' && $prefix'$tool' -q encode --jobs 1 -y -o '$work/e.avi' f*.png"
  ffmpeg="${prefix}ffmpeg -nostdin -v error -y -framerate 25 -i '$work/png/f%03d.png' -c:v rawvideo -pix_fmt bgr24 '$work/f.avi'"
  mapfile -t t < <(best_of "$encode" "$encode1" "$ffmpeg")
  echo "| $label | ${t[0]} | ${t[1]} | ${t[2]} | $(ratio "${t[0]}" "${t[2]}") |"
done

echo
echo "## demo of 100 frames of 1920 × 1080, best of $runs, alternating (seconds)"
echo
echo "| processors | mireltio-avi demo | --jobs 1 | the frames rendered beforehand | demo / rendered beforehand |"
echo "|---|---|---|---|---|"
demo="'$tool' -q demo --size 1920x1080 --frames 100 -y -o '$work/d.avi'"
demo1="'$tool' -q demo --jobs 1 --size 1920x1080 --frames 100 -y -o '$work/d.avi'"
rendered="'$bench' rendered --width 1920 --height 1080 --frames 100 --module '$module' -o '$work/r.avi'"
for cpus in "${rows[@]}"; do
  prefix=""
  label=$processors
  if [ "$cpus" != all ]; then prefix="taskset -c $cpus "; label=$(taskset -c "$cpus" nproc); fi
  # export_bench times the export alone and prints it; its rendering is not counted.
  mapfile -t t < <(best_of "$prefix$demo" "$prefix$demo1")
  r=""
  for _ in $(seq "$runs"); do
    s=$(bash -c "$prefix$rendered" | awk '{for (i = 1; i <= NF; i++) if ($(i + 1) == "s") { print $i; exit }}')
    r=$(min "$s" "$r")
  done
  echo "| $label | ${t[0]} | ${t[1]} | $r | $(ratio "${t[0]}" "$r") |"
done

echo
echo "## Peak memory of the whole process (KiB) against the frame count"
echo
echo "| command | 20 frames | 2,000 frames |"
echo "|---|---|---|"
many=2000
[ "$quick" = 1 ] && many=200
mkdir -p "$work/small"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 20 "$work/small/f%04d.png"
for k in $(seq 21 "$many"); do  # more frames: copies of the 20
  cp "$work/small/f$(printf %04d $(( (k - 1) % 20 + 1 ))).png" "$work/small/f$(printf %04d "$k").png"
done
few=$(cd "$work/small" && measure "$tool" -q encode -y -o "$work/m.avi" $(ls | head -20) | awk '{print $2}')
lots=$(cd "$work/small" && measure "$tool" -q encode -y -o "$work/m.avi" $(ls) | awk '{print $2}')
echo "| encode, 640 × 480 PNG, $processors jobs | $few | $lots |"
few=$(measure "$tool" -q demo --size 640x480 --frames 20 -y -o "$work/m.avi" | awk '{print $2}')
lots=$(measure "$tool" -q demo --size 640x480 --frames "$many" -y -o "$work/m.avi" | awk '{print $2}')
echo "| demo, 640 × 480, $processors jobs | $few | $lots |"
few=$(measure "$tool" -q demo --size 1920x1080 --frames 20 -y -o "$work/m.avi" | awk '{print $2}')
echo "| demo, 1920 × 1080, $processors jobs (20 frames only) | $few | |"
few=$(measure "$tool" -q demo --jobs 1 --size 1920x1080 --frames 20 -y -o "$work/m.avi" | awk '{print $2}')
echo "| demo, 1920 × 1080, --jobs 1 (20 frames only) | $few | |"
