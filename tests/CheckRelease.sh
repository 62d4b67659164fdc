#!/usr/bin/env bash
# The release packages: built twice, from copies of this source tree in two
# different folders, they must be the same bytes; and the Windows package,
# unpacked into an empty folder, must export a video with its own tool and
# DLL under Wine that ffprobe and the native probe accept.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy() {  # the tree's files, as git sees them, into a new folder
  mkdir -p "$1"
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -C "$1" -xf -
}
copy "$work/first/Mireltio_AVI"
copy "$work/second/a/longer/path"
"$work/first/Mireltio_AVI/scripts/package.sh" "$work/dist-first" >/dev/null
"$work/second/a/longer/path/scripts/package.sh" "$work/dist-second" >/dev/null

status=0
for f in "$work"/dist-first/*; do
  name=$(basename "$f")
  if cmp -s "$f" "$work/dist-second/$name"; then
    echo "same:    $name ($(stat -c %s "$f") bytes)"
  else
    echo "DIFFERS: $name" >&2
    status=1
    case "$name" in *.zip)
      mkdir -p "$work/unzip-first" "$work/unzip-second"
      (cd "$work/unzip-first" && cmake -E tar xf "$f")
      (cd "$work/unzip-second" && cmake -E tar xf "$work/dist-second/$name")
      diff -r "$work/unzip-first" "$work/unzip-second" >&2 || true ;;
    esac
  fi
done
[ "$status" = 0 ] || exit 1
grep -q "^[0-9a-f]\{64\}  Mireltio_AVI-.*-win32.zip$" "$work/dist-first/SHA256SUMS"
(cd "$work/dist-first" && sha256sum -c --quiet SHA256SUMS)

# Installed as a user installs it: the package alone, in an empty folder.
install="$work/install"
mkdir -p "$install"
(cd "$install" && cmake -E tar xf "$work"/dist-first/Mireltio_AVI-*-win32.zip)
ls "$install" | sort | tr '\n' ' ' | grep -qx "INSTALL.txt Mireltio_AVI.dll mireltio-avi.exe "
unzipped_dll="$install/Mireltio_AVI.dll"
echo "DLL:     $(stat -c %s "$unzipped_dll") bytes, sha256 $(sha256sum "$unzipped_dll" | cut -d' ' -f1)"
(cd "$install" && WINEDEBUG=-all wine ./mireltio-avi.exe -q demo -o video.avi --size 40x30 --frames 5)
(cd "$install" && WINEDEBUG=-all wine ./mireltio-avi.exe probe video.avi) | tr -d '\r' | grep -q "structure:  consistent"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$install/video.avi")
[ "$frames" = 5 ] || { echo "ffprobe counts $frames frames, not 5" >&2; exit 1; }
echo "package: installs and exports"
