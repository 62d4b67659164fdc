#!/usr/bin/env bash
# Sets up a fresh machine and runs every test stage. Exit status 0 only when
# all of them pass.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== build and test (Linux, warnings are errors)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"
