#!/usr/bin/env bash
# Measures a whole export side by side with what bounds it and what a user
# would otherwise run, and prints the figures as Markdown tables.
#   bench/run.sh [--quick]
# Builds a Release tree in build/bench; writes its files in a temporary
# directory (removed afterwards). Needs ffmpeg and valgrind.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

. "$repo/bench/build.sh"
bench_build
bench="$repo/build/bench/bench/export_bench"
module="$repo/build/bench/Mireltio_AVI.so"
buffered="$repo/build/bench/bench/Mireltio_AVI_buffered.so"  # without the flush after each frame
unsynced="$repo/build/bench/bench/Mireltio_AVI_unsynced.so"  # without the sync at the close
closing() { awk '{for (i = 1; i < NF; i++) if ($i == "close") { print $(i + 1); exit }}'; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { awk '{for (i = 1; i <= NF; i++) if ($(i + 1) == "s") { print $i; exit }}'; }
# w, h, n and the export_bench arguments of one geometry "W H N" (a tenth of
# the frames with --quick).
geometry() {
  read -r w h n <<<"$1"
  [ "$quick" = 1 ] && n=$((n / 10))
  args=(--width "$w" --height "$h" --frames "$n")
}
# The smaller of a figure and the best so far (none yet: empty).
least() { awk -v x="$1" -v y="$2" 'BEGIN { print (y == "" || x < y) ? x : y }'; }

# Best of three runs of one mode: its seconds.
best() {
  local b=""
  for _ in 1 2 3; do
    local s
    s=$("$bench" "$@" --module "$module" -o "$work/out.bin" | seconds)
    rm -f "$work/out.bin"
    if [ -z "$b" ] || awk -v a="$s" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$s; fi
  done
  echo "$b"
}

best_ffmpeg() {
  local w=$1 h=$2 raw=$3 b=""
  cat "$raw" >/dev/null  # cached
  for _ in 1 2 3; do
    local start end s
    start=$(date +%s.%N)
    ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s "${w}x${h}" -i "$raw" -c:v rawvideo "$work/ff.avi"
    end=$(date +%s.%N)
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    rm -f "$work/ff.avi"
    if [ -z "$b" ] || awk -v a="$s" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$s; fi
  done
  echo "$b"
}

echo "## Whole export, best of three (seconds)"
echo
echo "| frames | module | floor | module / floor | ffmpeg mux | module / ffmpeg | plain write | module / write | module fps | module MB/s |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for shape in "640 480 200" "1920 1080 50"; do
  geometry "$shape"
  m=$(best module "${args[@]}")
  f=$(best floor "${args[@]}")
  p=$(best write "${args[@]}")
  "$bench" raw "${args[@]}" -o "$work/frames.raw" >/dev/null
  x=$(best_ffmpeg "$w" "$h" "$work/frames.raw")
  rm -f "$work/frames.raw"
  row=$(( (3 * w + 3) / 4 * 4 ))
  awk -v w="$w" -v h="$h" -v n="$n" -v m="$m" -v f="$f" -v x="$x" -v p="$p" -v row="$row" 'BEGIN {
    printf "| %d × %d × %d | %.3f | %.3f | %.2f | %.3f | %.2f | %.3f | %.1f | %.1f | %.1f |\n",
      w, h, n, m, f, m / f, x, m / x, p, m / p, n / m, row * h * n / m / 1e6 }'
done

echo
echo "## Every frame handed to the operating system as AddFrame answers, best of nine, alternating (seconds)"
echo
echo "| frames | flushed per frame (now) | buffered (before) | cost |"
echo "|---|---|---|---|"
for shape in "640 480 200" "16 16 10000"; do
  geometry "$shape"
  # Nine runs of each, alternating, so that both see the same machine; the
  # best of each, as this machine's speed varies by tens of percent.
  after="" before=""
  for _ in 1 2 3 4 5 6 7 8 9; do
    a=$("$bench" module "${args[@]}" --module "$module" -o "$work/out.bin" | seconds)
    b=$("$bench" module "${args[@]}" --module "$buffered" -o "$work/out.bin" | seconds)
    rm -f "$work/out.bin"
    after=$(least "$a" "$after")
    before=$(least "$b" "$before")
  done
  awk -v w="$w" -v h="$h" -v n="$n" -v a="$after" -v b="$before" 'BEGIN {
    printf "| %d × %d × %d | %.3f | %.3f | %+.1f %% |\n", w, h, n, a, b, (a / b - 1) * 100 }'
done

echo
echo "## What the close waits for: CloseStream with the sync to the device and without, best of five, alternating (seconds)"
echo
echo "| frames | file | close, synced (now) | close, not synced | whole export, synced | whole export, not synced |"
echo "|---|---|---|---|---|---|"
for shape in "640 480 200" "1920 1080 100"; do
  geometry "$shape"
  cs="" cu="" ws="" wu=""
  for _ in 1 2 3 4 5; do
    synced_run=$("$bench" module "${args[@]}" --module "$module" -o "$work/out.bin")
    rm -f "$work/out.bin"
    unsynced_run=$("$bench" module "${args[@]}" --module "$unsynced" -o "$work/out.bin")
    rm -f "$work/out.bin"
    cs=$(least "$(closing <<<"$synced_run")" "$cs")
    cu=$(least "$(closing <<<"$unsynced_run")" "$cu")
    ws=$(least "$(seconds <<<"$synced_run")" "$ws")
    wu=$(least "$(seconds <<<"$unsynced_run")" "$wu")
  done
  row=$(( (3 * w + 3) / 4 * 4 ))
  awk -v w="$w" -v h="$h" -v n="$n" -v row="$row" -v cs="$cs" -v cu="$cu" -v ws="$ws" -v wu="$wu" 'BEGIN {
    printf "| %d × %d × %d | %.0f MB | %.3f | %.4f | %.3f | %.3f |\n", w, h, n, row * h * n / 1e6, cs, cu, ws, wu }'
done

echo
echo "## What the probe and the repair read of a 640 × 480 × 400 export (the reader's own count)"
echo
echo "| file | what | bytes read | allowed: 64 KiB + 64 per frame | seconds | peak RSS (KiB) |"
echo "|---|---|---|---|---|---|"
reads="$repo/build/bench/bench/read_bench"
frames=400
[ "$quick" = 1 ] && frames=40
"$bench" module --width 640 --height 480 --frames "$frames" --module "$module" -o "$work/whole.avi" >/dev/null
# Cut in the middle of its second-to-last frame, as a killed export leaves it.
chunk=$(( 640 * 480 * 3 + 8 ))
head -c $(( 224 + (frames - 2) * chunk + chunk / 2 )) "$work/whole.avi" >"$work/cut.avi"
for run in "whole probe whole.avi" "whole examine whole.avi" "cut probe cut.avi" "cut repair cut.avi"; do
  read -r label what name <<<"$run"
  "$reads" "$what" "$work/$name" | awk -v label="$label" -v n="$frames" '{
    printf "| %s | %s | %d | %d | %s | %s |\n", label, $1, $3, 65536 + 64 * n, $8, $12 }'
done
rm -f "$work/whole.avi" "$work/cut.avi"

echo
echo "## Probe and repair of files whose header claims more than they hold"
echo
echo "| file | what | bytes read | seconds | peak RSS (KiB) | verdict |"
echo "|---|---|---|---|---|---|"
costs() {  # LABEL FILE: the probe, then the repair
  for what in probe repair; do
    "$reads" "$what" "$2" | awk -v label="$1" '{
      verdict = $0; sub(/^[^:]*: /, "", verdict)
      printf "| %s | %s | %d | %s | %s | %s |\n", label, $1, $3, $8, $12, verdict }'
  done
  rm -f "$2"
}
"$reads" unfinished 420 420 2147483647 3 "$work/claims.avi"
costs "420 × 420 declared for 2^31 − 1 frames, 3 frames" "$work/claims.avi"
"$reads" unfinished 3264 3264 1 0 "$work/claims.avi"
printf '\xff\xff\xff\x7f' | dd of="$work/claims.avi" bs=1 seek=140 conv=notrunc status=none  # strh.dwLength
cp "$work/claims.avi" "$work/sparse.avi"
truncate -s 1T "$work/sparse.avi"
costs "224-byte header claiming 2^31 − 1 frames of 3264 × 3264" "$work/claims.avi"
costs "the same in a sparse 1 TB file" "$work/sparse.avi"
n=40000000
[ "$quick" = 1 ] && n=4000000
"$reads" unfinished 1 1 "$n" "$n" "$work/claims.avi"
costs "$n frames of 1 × 1, cut before the index" "$work/claims.avi"

echo
echo "## Peak memory of the whole process (KiB) against the frame count"
echo
echo "| frames | peak RSS |"
echo "|---|---|"
for shape in "640 480 20" "640 480 2000" "16 16 10" "16 16 10000" "16 16 100000"; do
  read -r w h n <<<"$shape"
  [ "$quick" = 1 ] && [ "$n" -ge 2000 ] && n=$((n / 10))
  rss=$("$bench" module --width "$w" --height "$h" --frames "$n" --module "$module" -o "$work/out.bin" | awk '{for (i = 2; i <= NF; i++) if ($i == "KiB") print $(i - 1)}')
  rm -f "$work/out.bin"
  echo "| $w × $h × $n | $rss |"
done

echo
echo "## Instructions per pixel (callgrind, 320 × 240 × 20 through the module)"
echo
valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
  "$bench" module --width 320 --height 240 --frames 20 --module "$module" -o "$work/out.bin" >/dev/null 2>&1
pixels=$((320 * 240 * 20))
# host: all of the stand-in host's code in the program (start-up included);
# pixel path: its functions called per pixel and per row.
callgrind_annotate --inclusive=no "$work/cg.out" 2>/dev/null | awk -v px="$pixels" '
  /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
  /Mireltio_AVI\.so/ { gsub(",", "", $1); module += $1 }
  /export_bench\]/ { gsub(",", "", $1); host += $1 }
  /export_bench\]/ && /HostFunctionTable::(map_GetPixel|GetPixelChecked|buffer_SetValue|SetValueChecked|buffer_MemSize|buffer_GetPtr)\(/ {
    gsub(",", "", $1); path += $1 }
  END {
    printf "| module | host pixel path | host (all its code) | whole process |\n|---|---|---|---|\n"
    printf "| %.1f | %.1f | %.1f | %.1f |\n", module / px, path / px, host / px, total / px
  }'
