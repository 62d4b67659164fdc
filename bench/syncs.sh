#!/usr/bin/env bash
# What the ordered steps of an in-place change cost: each step that a later
# one depends on is synced to the device before the next begins. Times, on
# this machine's disk and on tmpfs (where a sync costs next to nothing), best
# of five:
#   - an export's close after all its frames (one sync), and after fewer
#     frames than declared, AVI 1.0 and OpenDML (the index, then the counts:
#     two syncs; three when the last RIFF is a further one ended early);
#   - the repair of such an export killed in a frame;
#   - the join in place of the rest of its frames;
# and counts the syncs of each (strace). Frames of 640 x 480 (900 KiB).
#   bench/syncs.sh [--quick]
# Builds a Release tree in build/bench; writes about 2.5 GB (0.6 GB with
# --quick) in each of a temporary directory under ${TMPDIR:-/var/tmp} and
# one under /dev/shm, removed afterwards. Needs strace.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5 big=1200
[ "${1:-}" = "--quick" ] && runs=2 big=1170

. "$repo/bench/build.sh"
bench_build
bench="$repo/build/bench/bench/export_bench"
module="$repo/build/bench/Mireltio_AVI.so"
tool="$repo/build/bench/mireltio-avi"
disk=$(mktemp -d "${TMPDIR:-/var/tmp}/syncs-bench.XXXXXX")
shm=$(mktemp -d /dev/shm/syncs-bench.XXXXXX)
trap 'rm -rf "$disk" "$shm"' EXIT

closing() { awk '{for (i = 1; i < NF; i++) if ($i == "close") { print $(i + 1); exit }}'; }
least() { awk -v x="$1" -v y="$2" 'BEGIN { print (y == "" || x < y) ? x : y }'; }
# The seconds a command takes (its first argument, a folder, is not passed on).
seconds() {
  local start end
  start=$(date +%s.%N)
  "${@:2}" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
# The syncs of video files that a command makes (a new file's folder is synced too, once, and not counted).
syncs() { strace -f -y -e trace=fsync,fdatasync "$@" 2>&1 >/dev/null | grep -c '\.avi>'; }

# The close of an export of FRAMES frames declared for DECLARED, in DIR: its seconds.
close_time() {  # DIR FRAMES DECLARED
  "$bench" module --module "$module" --frames "$2" --declared "$3" -o "$1/close.avi" | closing
  rm -f "$1/close.avi"
}

echo "## What the ordered steps cost: best of $runs (seconds), 640 × 480, on the disk and on tmpfs"
echo
echo "| operation | syncs | disk | tmpfs | disk − tmpfs |"
echo "|---|---|---|---|---|"
row() {  # NAME SYNCS DISK TMPFS
  awk -v n="$1" -v s="$2" -v d="$3" -v t="$4" 'BEGIN { printf "| %s | %d | %.4f | %.4f | %.4f |\n", n, s, d, t, d - t }'
}
close_row() {  # NAME FRAMES DECLARED
  local d="" t=""
  for _ in $(seq $runs); do
    d=$(least "$(close_time "$disk" "$2" "$3")" "$d")
    t=$(least "$(close_time "$shm" "$2" "$3")" "$t")
  done
  local n
  n=$(syncs "$bench" module --module "$module" --frames "$2" --declared "$3" -o "$shm/close.avi")
  rm -f "$shm/close.avi"
  row "$1" "$n" "$d" "$t"
}
close_row "close after all 100 frames" 100 100
close_row "close after 100 of 200 frames (AVI 1.0)" 100 200
close_row "close after 100 of 6000 frames (OpenDML, in its first RIFF)" 100 6000
close_row "close after $big of 6000 frames (OpenDML, in its second RIFF)" "$big" 6000

# The repair and the join of a killed export, on each file system.
op_row() {  # NAME FRAMES DECLARED OPERATION
  local d="" t="" n=""
  for _ in $(seq $runs); do
    for place in "$disk" "$shm"; do
      "$repo/build/bench/bench/read_bench" unfinished 640 480 "$3" "$2" "$place/killed.avi" >/dev/null
      truncate -s +460800 "$place/killed.avi"  # and half of the next frame
      sync "$place/killed.avi"
      local s
      if [ "$4" = repair ]; then
        s=$(seconds "$place" "$tool" -q repair "$place/killed.avi")
      else
        "$tool" -q repair "$place/killed.avi"
        [ -f "$place/rest.avi" ] || "$tool" -q demo -o "$place/rest.avi" --size 640x480 --frames "$3" --first "$2" --count 20
        s=$(seconds "$place" "$tool" -q join "$place/killed.avi" "$place/rest.avi")
      fi
      if [ "$place" = "$disk" ]; then d=$(least "$s" "$d"); else t=$(least "$s" "$t"); fi
    done
  done
  "$repo/build/bench/bench/read_bench" unfinished 640 480 "$3" "$2" "$shm/killed.avi" >/dev/null
  truncate -s +460800 "$shm/killed.avi"
  if [ "$4" = repair ]; then
    n=$(syncs "$tool" -q repair "$shm/killed.avi")
  else
    "$tool" -q repair "$shm/killed.avi"
    n=$(syncs "$tool" -q join "$shm/killed.avi" "$shm/rest.avi")
  fi
  rm -f "$disk/rest.avi" "$shm/rest.avi" "$disk/killed.avi" "$shm/killed.avi"
  row "$1" "$n" "$d" "$t"
}
op_row "repair of 100 of 200 frames, killed (AVI 1.0)" 100 200 repair
op_row "repair of 100 of 6000 frames, killed (OpenDML)" 100 6000 repair
op_row "repair of $big of 6000 frames, killed (OpenDML, second RIFF)" "$big" 6000 repair
op_row "join in place of 20 frames after 100 of 200 (AVI 1.0)" 100 200 join
op_row "join in place of 20 frames after $big of 6000 (OpenDML, second RIFF)" "$big" 6000 join
