#!/usr/bin/env bash
# Sets up a fresh machine and runs every test stage. Exit status 0 only when
# all of them pass.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --windows
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== build and test (Linux, warnings are errors)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

echo "== the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "== one whole export through the built module under valgrind memcheck"
valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --show-leak-kinds=definite,indirect \
  build/linux/mireltio-avi -q demo -o "$work/memcheck.avi" --size 96x64 --frames 8
build/linux/mireltio-avi probe "$work/memcheck.avi" >/dev/null

echo "== build and test (32-bit Windows DLL, tests under Wine)"
export WINEDEBUG=-all
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows
