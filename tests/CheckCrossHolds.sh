#!/bin/sh
# Holds seen across platforms, under Wine: what a Windows process of this
# project holds (the module exporting, a repair, a join reading its part)
# refuses the Linux tool, and what a Linux process holds refuses the Windows
# tool, with the holder named; every held file is left as it was, and the
# export that held it finishes as the other platform's export does.
#   CheckCrossHolds.sh WINDOWS_TOOL NATIVE_TOOL
set -eu
windows_tool=$1
native_tool=$2
windows=$(cd "$(dirname "$windows_tool")" && pwd)
native=$(cd "$(dirname "$native_tool")" && pwd)
windows_tool=$windows/$(basename "$windows_tool")
native_tool=$native/$(basename "$native_tool")
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'touch "$work"/*.avi.go 2>/dev/null; wait; rm -rf "$work"' EXIT
cd "$work"

fail() { echo "$*" >&2; exit 1; }
ready() {  # FILE: a holder holds it and waits
  n=0
  while [ ! -e "$1.ready" ]; do
    n=$((n + 1))
    [ "$n" -lt 1500 ] || fail "nothing holds $1"
    sleep 0.04
  done
}
# FILE TEXT COMMAND...: COMMAND fails with a line that says TEXT, and FILE is as it was.
refused() {
  file=$1 text=$2
  shift 2
  before=$(sha256sum <"$file")
  if said=$("$@" 2>&1); then fail "$* was not refused"; fi
  said=$(printf '%s' "$said" | tr -d '\r')
  case "$said" in *"$text"*) ;; *) fail "$*: said '$said', not '$text'" ;; esac
  [ "$(sha256sum <"$file")" = "$before" ] || fail "$* touched $file"
  echo "refused: $* ($text)"
}
linux() { "$native_tool" --module "$native/Mireltio_AVI.so" -q "$@"; }
windows() { wine "$windows_tool" -q "$@"; }

linux demo -o part.avi --size 6x4 --frames 24 --first 12
# The slow host's export not held up, for the bytes both platforms give.
touch one-run.avi.go
"$native/tests/slow_export" "$native/Mireltio_AVI.so" one-run.avi 6 4 12 12 12

# A Windows export, paused half-way: the Linux tool is refused.
wine "$windows/slow_export.exe" "$(winepath -w "$windows/Mireltio_AVI.dll")" w.avi 6 4 12 5 12 &
ready w.avi
refused w.avi "w.avi is still being written by a running export: repair it after that export has ended" \
  linux repair w.avi
refused w.avi "cannot write w.avi: it is still being written by a running export" \
  linux demo -o w.avi --size 6x4 --frames 2
refused w.avi "w.avi is still being written by a running export: join it once that export has ended" \
  linux join -o out.avi w.avi part.avi
touch w.avi.go
wait
cmp w.avi one-run.avi

# A Linux export, paused half-way: the Windows tool is refused.
"$native/tests/slow_export" "$native/Mireltio_AVI.so" l.avi 6 4 12 5 12 &
ready l.avi
refused l.avi "l.avi is still being written by a running export: repair it after that export has ended" \
  windows repair l.avi
refused l.avi "cannot write l.avi: it is still being written by a running export" \
  windows demo -o l.avi --size 6x4 --frames 2
touch l.avi.go
wait
cmp l.avi one-run.avi

# A repair on Windows and one on Linux, each holding its file: the other refused.
cp one-run.avi r.avi
wine "$windows/hold_file.exe" repair r.avi &
ready r.avi
refused r.avi "r.avi is being repaired: repair it after that repair has ended" linux repair r.avi
touch r.avi.go
wait
rm -f r.avi.ready r.avi.go
"$native/tests/hold_file" repair r.avi &
ready r.avi
refused r.avi "r.avi is being repaired: join it once that repair has ended" windows join r.avi part.avi
touch r.avi.go
wait

# A join reading its part on either platform: writers on the other are
# refused, a second join reads it beside it.
cp one-run.avi j.avi
"$native/tests/hold_file" reading j.avi &
ready j.avi
refused j.avi "j.avi is being read by a running join: join it once that join has ended" windows join j.avi part.avi
# (a repair of it writes nothing: it is finished)
said=$(windows repair j.avi 2>&1 | tr -d '\r')
[ "$said" = "" ] || fail "windows repair of the finished j.avi said: $said"
windows join -o joined-w.avi j.avi part.avi
touch j.avi.go
wait
rm -f j.avi.ready j.avi.go
wine "$windows/hold_file.exe" reading j.avi &
ready j.avi
refused j.avi "cannot write j.avi: it is being read by a running join" linux demo -o j.avi --size 6x4 --frames 2
linux join -o joined-l.avi j.avi part.avi
touch j.avi.go
wait
cmp joined-w.avi joined-l.avi
echo "holds seen both ways under Wine; every held file as it was"
