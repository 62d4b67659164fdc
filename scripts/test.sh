#!/usr/bin/env bash
# Sets up a fresh machine and runs every test stage. Exit status 0 only when
# all of them pass.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --windows
jobs=$(nproc 2>/dev/null || echo 2)

echo "== build and test (Linux, warnings are errors)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

echo "== build and test (32-bit Windows DLL, tests under Wine)"
export WINEDEBUG=-all
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows
