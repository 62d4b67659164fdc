#!/usr/bin/env bash
# Builds the release packages of this source tree into DIR (default dist/):
#   Mireltio_AVI-VERSION-win32.zip         Mireltio_AVI.dll and mireltio-avi.exe,
#                                          stripped, INSTALL.txt, LICENSE.txt and
#                                          THIRD-PARTY-NOTICES.txt (CR LF lines)
#   Mireltio_AVI.dll.debug                 the DLL's debug information, which
#                                          the stripped DLL names
#   Mireltio_AVI-VERSION-linux-x86_64.tar.gz  Mireltio_AVI.so and mireltio-avi, stripped,
#                                          LICENSE.txt and THIRD-PARTY-NOTICES.txt
#   SHA256SUMS                             of the three
# The same source gives the same bytes in any folder: no time stamps, no
# build paths. Installs what it needs, as scripts/setup.sh does.
#   scripts/package.sh [DIR]     DIR relative to the current folder
#   scripts/package.sh --trees LINUX WINDOWS [DIR]
#                                the module and the tool of these build trees
#                                of this source tree (the linux and windows
#                                presets', which build them with the release
#                                presets' settings and the tests beside),
#                                brought up to date, instead of the release
#                                presets' own trees
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
trees=()
if [ "${1:-}" = --trees ]; then
  trees=("$(cd "$2" && pwd)" "$(cd "$3" && pwd)")
  shift 3
fi
mkdir -p "${1:-$repo/dist}"
dist=$(cd "${1:-$repo/dist}" && pwd)
cd "$repo"
scripts/setup.sh --windows >/dev/null

version=$(sed -n 's/^project(Mireltio_AVI VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Parallel jobs: CMake's own variable when set (a caller that starts this on
# fewer processors than it later gives it), else the processors available.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
if [ "${#trees[@]}" = 0 ]; then
  for preset in release-linux release-windows; do
    cmake --preset "$preset" >/dev/null
  done
  trees=("$repo/build/release-linux" "$repo/build/release-windows")
fi
for tree in "${trees[@]}"; do
  cmake --build "$tree" -j "$jobs" --target Mireltio_AVI mireltio-avi >/dev/null
done
linux_tree=${trees[0]} windows_tree=${trees[1]}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# SOURCE_DATE_EPOCH keeps objcopy from stamping the DLL it rewrites.
export TZ=UTC LC_ALL=C SOURCE_DATE_EPOCH=0
mtime="2000-01-01 00:00:00"

# Windows: the DLL's debug information beside the package, the DLL pointing at it.
win="$stage/win"
mkdir -p "$win"
cp "$windows_tree/Mireltio_AVI.dll" "$windows_tree/mireltio-avi.exe" "$win/"
crlf() { sed 's/$/\r/'; }
# The version as the DLL's version strings spell it: "2, 7, 1, 1".
sed -e "s/@VERSION@/$version/g" -e "s/@VERSION_TEXT@/${version//./, }/g" release/INSTALL.txt | crlf >"$win/INSTALL.txt"
crlf <LICENSE >"$win/LICENSE.txt"
cat release/THIRD-PARTY-NOTICES.txt release/THIRD-PARTY-NOTICES-windows.txt | crlf >"$win/THIRD-PARTY-NOTICES.txt"
i686-w64-mingw32-objcopy --only-keep-debug "$win/Mireltio_AVI.dll" "$stage/Mireltio_AVI.dll.debug"
i686-w64-mingw32-strip --strip-all "$win/Mireltio_AVI.dll" "$win/mireltio-avi.exe"
(cd "$stage" && i686-w64-mingw32-objcopy --add-gnu-debuglink=Mireltio_AVI.dll.debug win/Mireltio_AVI.dll)
chmod 644 "$win"/* "$stage/Mireltio_AVI.dll.debug"
winzip="Mireltio_AVI-$version-win32.zip"
# Info-ZIP without extra attributes (-X), whose only time is each file's.
touch -d "$mtime" "$win"/*
(cd "$win" && zip -q -X -D "$stage/$winzip" INSTALL.txt LICENSE.txt THIRD-PARTY-NOTICES.txt Mireltio_AVI.dll \
  mireltio-avi.exe)

# Linux.
lin="$stage/Mireltio_AVI-$version-linux-x86_64"
mkdir -p "$lin"
cp "$linux_tree/Mireltio_AVI.so" "$linux_tree/mireltio-avi" "$lin/"
cp LICENSE "$lin/LICENSE.txt"
cp release/THIRD-PARTY-NOTICES.txt "$lin/THIRD-PARTY-NOTICES.txt"
strip --strip-unneeded "$lin/Mireltio_AVI.so"
strip --strip-all "$lin/mireltio-avi"
chmod 644 "$lin/Mireltio_AVI.so"
chmod 644 "$lin"/*.txt
chmod 755 "$lin/mireltio-avi"
lintar="Mireltio_AVI-$version-linux-x86_64.tar.gz"
tar -C "$stage" --sort=name --mtime="$mtime" --owner=0 --group=0 --numeric-owner \
  -cf - "$(basename "$lin")" | gzip -9n >"$stage/$lintar"

cp "$stage/$winzip" "$stage/$lintar" "$stage/Mireltio_AVI.dll.debug" "$dist/"
(cd "$dist" && sha256sum "$winzip" "$lintar" Mireltio_AVI.dll.debug >SHA256SUMS)
ls -l "$dist"
