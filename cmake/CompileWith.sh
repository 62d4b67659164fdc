#!/usr/bin/env bash
# A compiler launcher that compiles with another compiler than the project's:
#   CompileWith.sh COMMAND... -- PROJECT_COMPILER ARGUMENTS...
# runs COMMAND... ARGUMENTS... (COMMAND being, for example, "ccache clang++").
set -euo pipefail
command=()
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
  command+=("$1")
  shift
done
[ "$#" -ge 2 ] || { echo "CompileWith.sh: no -- and compiler after the command" >&2; exit 2; }
shift 2
exec "${command[@]}" "$@"
