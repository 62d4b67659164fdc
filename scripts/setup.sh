#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages that building and testing
# need, skipping those already present. Run as root (or with sudo on PATH).
#   scripts/setup.sh            build tools (ccache, through which the test
#                               command compiles the tests once for two
#                               builds), test libraries, ffmpeg and GStreamer
#                               (AVI files of other writers for the probe), and
#                               the farm examples' schedulers: Slurm and munge
#                               (a cluster of several nodes, each in a network
#                               namespace of iproute2's) and Grid Engine, which
#                               the tests configure, start and stop themselves
#   scripts/setup.sh --windows  also the MinGW-w64 cross compiler, Wine and a
#                               virtual display for it
set -euo pipefail

packages=(cmake ninja-build g++ ccache libgtest-dev
          ffmpeg libcli11-dev libstb-dev valgrind clang libclang-rt-dev binutils time
          gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
          slurmctld slurmd slurm-client munge iproute2
          gridengine-master gridengine-exec gridengine-client)
windows=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
if [ "$windows" = 1 ]; then
  packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 xvfb zip)
fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

if [ "$windows" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # Grid Engine would ask whether to configure a cell of the machine's own:
  # no, the tests make theirs in a folder of their own.
  for p in gridengine-common gridengine-master gridengine-exec gridengine-client; do
    echo "$p shared/gridengineconfig boolean false"
  done | "${sudo_cmd[@]}" debconf-set-selections
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
