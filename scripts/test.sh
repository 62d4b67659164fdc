#!/usr/bin/env bash
# Sets up a fresh machine and runs every test stage. Exit status 0 only when
# all of them pass.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --windows
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)

# Each stage's time, printed as a table when the command ends, passed or not.
stage_names=() stage_seconds=() stage_began=$SECONDS
stage() {  # NAME DESCRIPTION: the stage that begins now; the one before it has ended
  stage_ended
  stage_names+=("$1")
  echo "== $2"
}
stage_ended() {
  [ "${#stage_names[@]}" = "${#stage_seconds[@]}" ] || stage_seconds+=($((SECONDS - stage_began)))
  stage_began=$SECONDS
}
stage_table() {
  stage_ended
  local i
  printf '\n%-24s %7s\n' stage seconds
  for i in "${!stage_names[@]}"; do printf '%-24s %7s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"; done
  printf '%-24s %7s\n' total "$SECONDS"
}
# A stage beside the ones that follow, in a session of its own (so that all
# of it ends if the command stops first), its output shown when it ends.
beside_pid=
beside() {  # NAME DESCRIPTION COMMAND...
  echo "== $2 (beside what follows)"
  beside_name=$1
  # Its own seconds, written when it ends, whenever it is waited for.
  setsid bash -c 'began=$SECONDS; "${@:2}"; status=$?; echo $((SECONDS - began)) >"$1"; exit $status' \
    beside "$work/$1.seconds" "${@:3}" >"$work/$1.log" 2>&1 &
  beside_pid=$!
}
beside_ended() {  # its output and its own time; fails as it failed
  local status=0
  stage_ended
  wait "$beside_pid" || status=$?
  beside_pid=
  echo "== $beside_name (beside the stages before)"
  cat "$work/$beside_name.log"
  stage_names+=("$beside_name (beside)")
  stage_seconds+=("$(cat "$work/$beside_name.seconds" 2>/dev/null || echo "?")")
  return "$status"
}
# The processors this command may use, one a line.
allowed_cpus() {
  local part
  for part in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
    case $part in *-*) seq "${part%-*}" "${part#*-}" ;; *) echo "$part" ;; esac
  done
}
# The lowest priority for the rest of this session: where the kernel shares
# the processors between sessions first (autogroups), a session's own nice
# value is what yields; elsewhere nice does.
yield_processors() {
  echo 19 >/proc/self/autogroup 2>/dev/null || true
  renice -n 19 $$ >/dev/null
}
export -f yield_processors
xvfb=
finish() {
  local status=$?
  # What still runs beside ends with the command (a group already gone is no failure).
  if [ -n "$beside_pid" ]; then kill -- -"$beside_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; fi
  stage_table
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

# The tests' own code compiles the same in the plain and the sanitized build
# (only the product is instrumented): compiled once, through a cache of this
# run's own, which the working folder of each build does not key. Its depend
# mode reads the compiler's list of headers instead of running the
# preprocessor once more for every file it has not seen.
export CCACHE_DIR="$work/ccache" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 CCACHE_NOCOMPRESS=1 CCACHE_MAXSIZE=4G
launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache

stage linux "build and test (Linux, warnings are errors)"
cmake --preset linux "$launcher" >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

# The render farm examples on clusters of the check's own, which wait on
# their schedulers most of their time: beside the sanitizer build.
beside render-farms "the render farm examples: examples/slurm on a Slurm cluster of three nodes of the test's own, one of them lost, then examples/gridengine on a one-host Grid Engine of the test's own" \
  bash -c 'bash tests/CheckSlurmFarm.sh build/linux/mireltio-avi && bash tests/CheckGridEngineFarm.sh build/linux/mireltio-avi'

stage sanitize "the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize "$launcher" >/dev/null
cmake --build --preset sanitize -j "$jobs"
ccache --show-stats | grep -iE "hits|misses" | sed 's/^/ccache: /' || true
ctest --preset sanitize -j "$jobs"
beside_ended

stage valgrind "one whole export through the built module under valgrind memcheck"
valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --show-leak-kinds=definite,indirect \
  build/linux/mireltio-avi -q demo -o "$work/memcheck.avi" --size 96x64 --frames 8
build/linux/mireltio-avi probe "$work/memcheck.avi" >/dev/null

# The fuzzers, each one process from its committed seeds for a bounded time,
# the three side by side. A file fuzzer's input that takes more than 10 s or
# 256 MiB is a finding, as a crash is. AddressSanitizer holds freed memory
# back (256 MiB by default), which the process's size counts; a smaller hold
# keeps the limit about the code under test.
fuzz() {  # FUZZER SEEDS OPTIONS...
  cp -r "fuzz/$2" "$work/$1-seeds"
  "build/fuzz/fuzz/$1" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 -artifact_prefix=build/fuzz/ \
    "${@:3}" "$work/$1-seeds" >"$work/$1.log" 2>&1
}
fuzz_ended() {  # FUZZER PID: its summary, or its last lines and a failure
  if ! wait "$2"; then
    tail -n 60 "$work/$1.log"
    echo "the $1 found a fault; its input is in build/fuzz/" >&2
    return 1
  fi
  grep -E "DONE|^stat::" "$work/$1.log" | sed "s/^/$1: /"
}

stage fuzzers "the script fuzzer, beside the probe fuzzer, from this module's and ffmpeg's files, and the repair fuzzer, from this module's exports, whole, cut, closed early and half repaired, each for a bounded time"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
fuzz script_fuzzer corpus -close_fd_mask=2 -handle_xfsz=0 -timeout=30 &
script_fuzzer=$!
ASAN_OPTIONS=quarantine_size_mb=32 fuzz probe_fuzzer probe-corpus -rss_limit_mb=256 -timeout=10 -max_len=65536 &
probe_fuzzer=$!
ASAN_OPTIONS=quarantine_size_mb=32 fuzz repair_fuzzer repair-corpus -rss_limit_mb=256 -timeout=10 -max_len=65536 &
repair_fuzzer=$!
found=0
fuzz_ended script_fuzzer "$script_fuzzer" || found=1
fuzz_ended probe_fuzzer "$probe_fuzzer" || found=1
fuzz_ended repair_fuzzer "$repair_fuzzer" || found=1
[ "$found" = 0 ]

stage windows "build and test (32-bit Windows DLL, tests under Wine on a virtual display)"
# The Wine tests on one processor and the release check's builds on the
# others while they run: a Wine program waits on its server at every call,
# and beside a compiler on the same processors each wait is long, whatever
# the compiler's priority (repair_tests took 95 s beside a build at the
# lowest priority, 33 s with a processor of its own).
cpus=($(allowed_cpus))
wine_cpus=$(IFS=,; echo "${cpus[*]}") build_cpus=$wine_cpus all_cpus=$wine_cpus
if [ "${#cpus[@]}" -ge 2 ]; then
  wine_cpus=${cpus[0]} build_cpus=$(IFS=,; echo "${cpus[*]:1}")
fi
# The release check's second packages, from a copy in another folder built
# with the release presets, beside the Windows build and tests, yielding to
# them: the tests wait on Wine's server at every call, and behind a busy
# processor each wait is long (repair_tests took 97 s beside a build of equal
# priority, 32 s alone); the time they leave builds the packages. Its builds
# run as many jobs as there are processors in all, not as many as it starts
# on: it gets the rest once the tests end.
beside release-second "release packages built from a copy in another folder" \
  env CMAKE_BUILD_PARALLEL_LEVEL="${#cpus[@]}" taskset -c "$build_cpus" \
  bash -c 'yield_processors; bash tests/CheckRelease.sh --second "$0"' "$work/release-second"
# Under a display the module's message boxes are real windows, which the
# tests read and close. Wine's windows are left unmanaged: with no window
# manager, hiding a managed window waits two seconds for it.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
# No Wine left from a run without this display; the prefix made on its first
# use (half a minute, most of it waiting), beside the build.
(wineserver -k 2>/dev/null || true
 taskset -c "$wine_cpus" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true) &
wine_ready=$!
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
wait "$wine_ready"
# One program at a time: a Wine program's server, and the services it
# starts, keep the output of the test that started them open until no Wine
# program runs, which holds a second test's end as long as the first runs.
stage windows-tests "the Windows tests under Wine"
taskset -c "$wine_cpus" ctest --preset windows
# The release check's builds take every processor again.
for pid in $(pgrep -s "$beside_pid" 2>/dev/null); do taskset -a -p -c "$all_cpus" "$pid" >/dev/null 2>&1 || true; done
beside_ended

stage release "release packages: the same bytes from two folders, installed and run under Wine"
bash tests/CheckRelease.sh build/linux build/windows "$work/release-second"
