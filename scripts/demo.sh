#!/usr/bin/env bash
# Sets up a fresh machine, builds the module and the tool, and exports the
# terrain fly-over through the module: flyover.avi in the current directory
# (640 x 480, 250 frames, 25 fps). Extra arguments go to `mireltio-avi demo`.
set -euo pipefail
here=$(pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc 2>/dev/null || echo 2)" --target mireltio-avi
cd "$here"
exec "$repo/build/linux/mireltio-avi" demo -y -o flyover.avi "$@"
