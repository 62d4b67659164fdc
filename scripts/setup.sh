#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages that building and testing
# need, skipping those already present. Run as root (or with sudo on PATH).
#   scripts/setup.sh            build tools, test libraries, ffmpeg and GStreamer
#                               (AVI files of other writers for the probe), and
#                               Slurm and munge (the farm example, run on a
#                               one-node Slurm that the test starts and stops)
#   scripts/setup.sh --windows  also the MinGW-w64 cross compiler, Wine and a
#                               virtual display for it
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev
          ffmpeg libcli11-dev libstb-dev valgrind clang libclang-rt-dev binutils time
          gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
          slurmctld slurmd slurm-client munge)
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
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
