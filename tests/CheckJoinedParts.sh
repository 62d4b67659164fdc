#!/bin/sh
# A join copies only the files it examined. The tool's join, built to pause
# at the step a row names (a part examined and let go, its copy begun, the
# close begun), has a file changed there: another export of the same size
# and frames renamed over it, the file renamed away, rewritten in place by
# a program that takes no hold, or cut. The join is refused with the file's
# name and what became of it, and nothing of it is kept: FIRST in place as
# it was, byte for byte, and no OUT. A writer of this project that renames
# over a part is refused while the join holds the part, where the system
# refuses it (the Linux tool by the hold; on Windows also any program, by
# the share mode); a rename that the system lets through is caught.
#   CheckJoinedParts.sh TOOL MODULE                         the Linux tool
#   CheckJoinedParts.sh WINDOWS_TOOL NATIVE_TOOL NATIVE_MODULE  the Windows tool under Wine, with the Linux one
set -eu
work=$(mktemp -d)
trap 'touch "$work"/pause.go 2>/dev/null; wait; rm -rf "$work"' EXIT
case $1 in
  *.exe)
    platform=windows
    windows_tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    native_tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    native_module=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
    export WINEDEBUG=-all ;;
  *)
    platform=linux
    native_tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    native_module=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") ;;
esac
cd "$work"

fail() { echo "$*" >&2; exit 1; }
linux() { "$native_tool" --module "$native_module" -q "$@"; }
windows() { wine "$windows_tool" -q "$@"; }
tool() { "$platform" "$@"; }  # the platform's tool, whose join is under test

# Three parts of one fly-over, and another export of the same size and
# frames as each, which a join's examination would take for the part.
mkdir masters
linux demo -o masters/p0.avi --size 32x24 --frames 30 --count 10
linux demo -o masters/p1.avi --size 32x24 --frames 30 --first 10 --count 10
linux demo -o masters/p2.avi --size 32x24 --frames 30 --first 20
linux demo -o masters/other.avi --size 32x24 --frames 30 --first 5 --count 10
linux join -o masters/joined.avi masters/p0.avi masters/p1.avi masters/p2.avi
fresh() { rm -f ./*.avi pause.*; cp masters/p0.avi masters/p1.avi masters/p2.avi masters/other.avi .; }

ready() {
  n=0
  while [ ! -e pause.ready ]; do
    n=$((n + 1))
    [ "$n" -lt 1500 ] || fail "the join did not reach its pause"
    sleep 0.04
  done
}

# STEP MODE: the platform's join of p0, p1 and p2, in place or into out.avi,
# paused at STEP, in the background; its line in said.txt.
start_join() {
  export MIRELTIO_JOIN_PAUSE="$1" MIRELTIO_JOIN_PAUSE_MARK=pause
  if [ "$2" = inplace ]; then tool join p0.avi p1.avi p2.avi >said.txt 2>&1 &
  else tool join -o out.avi p0.avi p1.avi p2.avi >said.txt 2>&1 &
  fi
  joining=$!
  unset MIRELTIO_JOIN_PAUSE MIRELTIO_JOIN_PAUSE_MARK
  ready
}
# The join let go on; its exit status.
end_join() {
  touch pause.go
  status=0
  wait "$joining" || status=$?
  return 0
}

# CHANGE FILE: what another program does to FILE.
change() {
  case $1 in
    replaced) cp other.avi new.avi && mv new.avi "$2" ;;
    renamed) mv "$2" away.avi ;;
    rewritten) dd if=other.avi of="$2" conv=notrunc status=none ;;
    cut) truncate -s 20000 "$2" ;;
  esac
}
cause() {
  case $1 in
    replaced) echo "was replaced while it was joined (another file was put in its place)" ;;
    renamed) echo "was renamed or removed while it was joined" ;;
    *) echo "changed while it was joined" ;;
  esac
}

# MODE STEP FILE CHANGE: refused, naming FILE and what became of it, and
# nothing of the join kept.
refused() {
  mode=$1 step=$2 file=$3 what=$4
  fresh
  start_join "$step" "$mode"
  change "$what" "$file"
  end_join
  said=$(tr -d '\r' <said.txt)
  row="$platform join ($mode) with $file $what at '$step'"
  [ "$status" = 1 ] || fail "$row: status $status: $said"
  case "$said" in *"error: $file $(cause "$what")"*) ;; *) fail "$row said: $said" ;; esac
  # The files there were, and no other: no out.avi, nothing begun beside it.
  expected="other.avi p0.avi p1.avi p2.avi"
  [ "$what" = renamed ] && expected="away.avi $(echo "$expected" | sed "s/$file//; s/  / /")"
  left=$(ls | grep -v -e '^masters$' -e '^said\.txt$' -e '^pause\.' | tr '\n' ' ' | sed 's/ $//')
  [ "$left" = "$(echo "$expected" | tr ' ' '\n' | grep . | sort | tr '\n' ' ' | sed 's/ $//')" ] ||
    fail "$row left $left"
  if [ "$mode" = inplace ]; then
    # FIRST as it was: where it is now, if it was the one renamed away.
    first=p0.avi
    [ "$file" = p0.avi ] && [ "$what" = renamed ] && first=away.avi
    if [ "$file" = p0.avi ] && [ "$what" = replaced ]; then
      cmp -s p0.avi other.avi || fail "$row: the file put in FIRST's place was changed"
    else
      cmp -s "$first" masters/p0.avi || fail "$row: FIRST is not as it was"
    fi
  fi
  echo "refused: $row"
}

# MODE STEP WRITER...: a writer that renames over p1 while the join holds
# it is refused, p1 left as it was, and the join is the one of the files
# examined.
held_off() {
  mode=$1 step=$2
  shift 2
  fresh
  start_join "$step" "$mode"
  if "$@" >writer.txt 2>&1; then fail "$*: not refused while the join holds p1.avi"; fi
  cmp -s p1.avi masters/p1.avi || fail "$*: changed p1.avi while the join held it"
  end_join
  [ "$status" = 0 ] || fail "the join beside $*: status $status: $(cat said.txt)"
  if [ "$mode" = inplace ]; then cmp -s p0.avi masters/joined.avi || fail "not the joined video after $*"
  else cmp -s out.avi masters/joined.avi || fail "not the joined video after $*"
  fi
  echo "held off: $* ($(tr -d '\r' <writer.txt))"
}

# MODE STEP WRITER...: a rename over p1 that the system lets through (from
# the other platform) is caught.
caught() {
  mode=$1 step=$2
  shift 2
  fresh
  start_join "$step" "$mode"
  "$@" >writer.txt 2>&1 || fail "$*: $(cat writer.txt)"
  end_join
  said=$(tr -d '\r' <said.txt)
  [ "$status" = 1 ] || fail "$*: the join answered $status: $said"
  case "$said" in *"error: p1.avi $(cause replaced)"*) ;; *) fail "after $*: $said" ;; esac
  [ ! -e out.avi ] || fail "after $*: out.avi left"
  [ "$mode" = out ] || cmp -s p0.avi masters/p0.avi || fail "after $*: FIRST is not as it was"
  echo "caught: $* during the $platform join"
}

demo_over_p1() { "$@" demo -o p1.avi --size 32x24 --frames 30 --first 5 --count 10 -y; }
windows_move_over_p1() { cp other.avi new.avi && wine cmd /c move /y new.avi p1.avi; }

if [ "$platform" = linux ]; then
  # Every change at every step, a part and FIRST, in place and into OUT.
  for mode in inplace out; do
    for step in "examined p1.avi" "copying p1.avi" closing; do
      for what in replaced renamed rewritten cut; do refused "$mode" "$step" p1.avi "$what"; done
    done
    for step in "examined p0.avi" closing; do
      for what in replaced renamed; do refused "$mode" "$step" p0.avi "$what"; done
    done
  done
  for what in rewritten cut; do refused out "copying p0.avi" p0.avi "$what"; done
  # The tool's own export over a part: held off while the join copies it,
  # caught once the join has let it go.
  held_off out "copying p1.avi" demo_over_p1 linux
  for step in "examined p1.avi" closing; do
    fresh
    start_join "$step" inplace
    demo_over_p1 linux
    end_join
    [ "$status" = 1 ] || fail "demo over p1.avi at '$step': the join answered $status"
    cmp -s p0.avi masters/p0.avi || fail "demo over p1.avi at '$step': FIRST is not as it was"
    echo "refused: linux join with the tool's demo -y over p1.avi at '$step'"
  done
else
  # Each change once at each step, under Wine.
  refused out "examined p1.avi" p1.avi replaced
  refused inplace "copying p1.avi" p1.avi replaced
  refused out closing p1.avi replaced
  refused inplace "examined p1.avi" p1.avi renamed
  refused out "copying p1.avi" p1.avi renamed
  refused inplace "copying p1.avi" p1.avi rewritten
  refused out "copying p1.avi" p1.avi cut
  refused inplace closing p0.avi replaced
  # A rename over a part that the Windows join holds: refused by the system
  # (the share mode) to any Windows program, and to the tool's export of
  # either platform by the hold.
  held_off inplace "copying p1.avi" windows_move_over_p1
  held_off out "copying p1.avi" demo_over_p1 windows
  held_off inplace "copying p1.avi" demo_over_p1 linux
  # The Windows tool's export over a part of a Linux join: held off while
  # the join copies the part; once the join has let it go, the rename goes
  # through, and is caught.
  platform=linux
  held_off out "copying p1.avi" demo_over_p1 windows
  caught out "examined p1.avi" demo_over_p1 windows
  platform=windows
fi
echo "$platform join: only the files it examined, or refused with nothing kept"
