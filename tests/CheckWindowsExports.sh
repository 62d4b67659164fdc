#!/bin/sh
# The DLL's export table, as objdump reads it from the PE file: the six entry
# points with their ordinals and nothing else; and its imports: Windows'
# own system libraries only.
#   CheckWindowsExports.sh Mireltio_AVI.dll
set -eu
actual=$(i686-w64-mingw32-objdump -p "$1" |
  awk '/^\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && /^\t\[/ { print $2 + 1, $3 } table && !/^\t\[/ { table = 0 }' |
  sort -n)
expected="1 ExtInitPlugin
2 ExtShutdown
3 ExtOpenStream
4 ExtAddFrame
5 ExtCloseStream
6 _ExtGetApiVersion@0"
if [ "$actual" != "$expected" ]; then
  printf 'exports are:\n%s\nexpected:\n%s\n' "$actual" "$expected"
  exit 1
fi

imports=$(i686-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ { print toupper($3) }' | sort)
for dll in $imports; do
  case "$dll" in
    KERNEL32.DLL|USER32.DLL|MSVCRT.DLL) ;;
    *) echo "the DLL needs $dll"; exit 1 ;;
  esac
done
