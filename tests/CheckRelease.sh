#!/usr/bin/env bash
# The release packages: built twice, from this source tree in two different
# folders, they must be the same bytes; and the Windows package, unpacked
# into an empty folder, must export a video with its own tool and DLL under
# Wine that ffprobe and the native probe accept.
#   tests/CheckRelease.sh                  both from copies of the tree, each
#                                          built with the release presets
#   tests/CheckRelease.sh LINUX WINDOWS [SECOND]
#                                          the first from these build trees of
#                                          this folder (the linux and windows
#                                          presets', as the test command has
#                                          built them), the second from a copy
#                                          in another folder, built anew, or
#                                          taken from SECOND, where
#   tests/CheckRelease.sh --second SECOND  has built it (from a copy in
#                                          another folder), and checks nothing:
#                                          the test command builds it beside
#                                          its Windows stage, at a low priority
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy() {  # the tree's files, as git sees them, into a new folder
  mkdir -p "$1"
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -C "$1" -xf -
}
# The second from another folder, with a folder relative to it.
build_second() {  # DIST
  copy "$work/second/a/longer/path"
  (cd "$work" && "$work/second/a/longer/path/scripts/package.sh" dist-second >/dev/null)
  mkdir -p "$1"
  cp "$work"/dist-second/* "$1/"
}
if [ "${1:-}" = --second ]; then
  build_second "$2"
  exit 0
fi
if [ "$#" -ge 2 ]; then
  first_windows=$(cd "$2" && pwd)
  "$src/scripts/package.sh" --trees "$1" "$2" "$work/dist-first" >/dev/null
else
  copy "$work/first/Mireltio_AVI"
  first_windows="$work/first/Mireltio_AVI/build/release-windows"
  "$work/first/Mireltio_AVI/scripts/package.sh" "$work/dist-first" >/dev/null
fi
if [ "$#" = 3 ]; then
  second=$(cd "$3" && pwd)
else
  second="$work/second-packages"
  build_second "$second"
fi

status=0
for f in "$work"/dist-first/*; do
  name=$(basename "$f")
  if cmp -s "$f" "$second/$name"; then
    echo "same:    $name ($(stat -c %s "$f") bytes)"
  else
    echo "DIFFERS: $name" >&2
    status=1
    case "$name" in *.zip)
      mkdir -p "$work/unzip-first" "$work/unzip-second"
      (cd "$work/unzip-first" && cmake -E tar xf "$f")
      (cd "$work/unzip-second" && cmake -E tar xf "$second/$name")
      diff -r "$work/unzip-first" "$work/unzip-second" >&2 || true ;;
    esac
  fi
done
[ "$status" = 0 ] || exit 1
grep -q "^[0-9a-f]\{64\}  Mireltio_AVI-.*-win32.zip$" "$work/dist-first/SHA256SUMS"
(cd "$work/dist-first" && sha256sum -c --quiet SHA256SUMS)
# A user who downloaded one package checks it as the README says.
mkdir -p "$work/one-download"
cp "$work"/dist-first/Mireltio_AVI-*-win32.zip "$work/dist-first/SHA256SUMS" "$work/one-download/"
(cd "$work/one-download" && sha256sum -c --ignore-missing --quiet SHA256SUMS)

# Both packages carry the licence and the notices of what they contain.
notices() {  # FOLDER WHAT...: THIRD-PARTY-NOTICES.txt names each
  local folder=$1
  shift
  grep -q "Copyright (c) 2026 the Mireltio_AVI authors" "$folder/LICENSE.txt"
  for what in "$@"; do
    grep -q "$what" "$folder/THIRD-PARTY-NOTICES.txt" || { echo "no notice of $what in $folder" >&2; exit 1; }
  done
}
linux_pkg="$work/linux-package"
mkdir -p "$linux_pkg"
tar -C "$linux_pkg" -xzf "$work"/dist-first/Mireltio_AVI-*-linux-x86_64.tar.gz
linux_pkg=$(echo "$linux_pkg"/Mireltio_AVI-*)
ls "$linux_pkg" | LC_ALL=C sort | tr '\n' ' ' | grep -qx "LICENSE.txt Mireltio_AVI.so THIRD-PARTY-NOTICES.txt mireltio-avi "
notices "$linux_pkg" "CLI11" "stb_image"

# The Linux binaries need no newer C and C++ libraries than the README states.
needed() {  # PREFIX: the highest symbol version of that library the binaries need
  objdump -T "$linux_pkg/mireltio-avi" "$linux_pkg/Mireltio_AVI.so" | grep -oE "\($1_[0-9.]+\)" |
    tr -d '()' | sed "s/^$1_//" | sort -V | tail -n 1
}
stated() {  # PREFIX: the version the README states for it, as the symbol version
  grep -oE "\b$1_[0-9.]*[0-9]\b" "$src/README.md" | head -n 1 | sed "s/^$1_//"
}
for lib in GLIBC GLIBCXX; do
  need=$(needed "$lib") state=$(stated "$lib")
  [ -n "$state" ] || { echo "the README states no $lib baseline" >&2; exit 1; }
  highest=$(printf '%s\n%s\n' "$need" "$state" | sort -V | tail -n 1)
  [ "$highest" = "$state" ] || { echo "the Linux package needs ${lib}_$need, the README states ${lib}_$state" >&2; exit 1; }
  echo "linux:   needs ${lib}_$need (README: ${lib}_$state or newer)"
done

# Installed as a user installs it: the package alone, in an empty folder.
install="$work/install"
mkdir -p "$install"
(cd "$install" && cmake -E tar xf "$work"/dist-first/Mireltio_AVI-*-win32.zip)
ls "$install" | LC_ALL=C sort | tr '\n' ' ' |
  grep -qx "INSTALL.txt LICENSE.txt Mireltio_AVI.dll THIRD-PARTY-NOTICES.txt mireltio-avi.exe "
notices "$install" "CLI11" "stb_image" "mingw-w64" "winpthreads"
for text in "$install"/*.txt; do  # CR LF line ends for Notepad
  [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] || { echo "$text has lines without CR LF" >&2; exit 1; }
done
# Code of others that the static runtime links in asks for its notice in
# the documentation: each symbol that brings such code in, where the
# unstripped binaries hold it, has its notice in the package.
built=$first_windows
linked=0
dll_symbols=$(i686-w64-mingw32-nm "$built/Mireltio_AVI.dll")
exe_symbols=$(i686-w64-mingw32-nm "$built/mireltio-avi.exe")
while read -r symbol notice; do
  for binary in Mireltio_AVI.dll mireltio-avi.exe; do
    symbols=$dll_symbols
    [ "$binary" = mireltio-avi.exe ] && symbols=$exe_symbols
    grep -q " $symbol\$" <<<"$symbols" || continue
    linked=$((linked + 1))
    grep -q "$notice" "$install/THIRD-PARTY-NOTICES.txt" ||
      { echo "$binary links $symbol, and THIRD-PARTY-NOTICES.txt has no notice of $notice" >&2; exit 1; }
  done
done <<'SYMBOLS'
___gdtoa Lucent Technologies
___strtod David M. Gay
___mingw_pformat Keith Marshall
_pthread_create Lockless Inc.
SYMBOLS
[ "$linked" -gt 0 ] || { echo "none of the runtime's symbols found: the check reads nothing" >&2; exit 1; }
echo "notices: $linked linked runtime parts, each with its notice"
# The tool declares the Windows versions it supports, Vista to 11.
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
          4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
          8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -aq "supportedOS Id=\"{$os}\"" "$install/mireltio-avi.exe" ||
    { echo "the tool's manifest does not declare the Windows of $os" >&2; exit 1; }
done
unzipped_dll="$install/Mireltio_AVI.dll"
dll_bytes=$(stat -c %s "$unzipped_dll")
echo "DLL:     $dll_bytes bytes, sha256 $(sha256sum "$unzipped_dll" | cut -d' ' -f1)"
# A plug-in that a host process loads carries only what the module uses
# (no std::filesystem, no locale facets): about 210 KB.
most_dll_bytes=307200
[ "$dll_bytes" -le "$most_dll_bytes" ] ||
  { echo "the DLL is $dll_bytes bytes, more than $most_dll_bytes: it links what the module does not use" >&2; exit 1; }
(cd "$install" && WINEDEBUG=-all wine ./mireltio-avi.exe -q demo -o video.avi --size 40x30 --frames 5)
(cd "$install" && WINEDEBUG=-all wine ./mireltio-avi.exe probe video.avi) | tr -d '\r' | grep -q "structure:  consistent"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$install/video.avi")
[ "$frames" = 5 ] || { echo "ffprobe counts $frames frames, not 5" >&2; exit 1; }
echo "package: installs and exports"
