# The settings of the farm examples, which their submit.sh and missing.sh
# read (this file is sourced, not run). Set what to change in the
# environment:
#   MIRELTIO_AVI  the tool, on a path every node sees (default: on PATH)
#   FRAMES        frames of the whole video (default 1000)
#   PER_TASK      frames that one task renders (default 250)
#   SIZE          frame size (default 1280x720)
#   PARTS         a folder every node sees, for the parts, their hashes and
#                 the logs (default: ./parts)
#   OUTPUT        the joined video (default: ./flyover.avi)
#   TASKS         the render tasks to submit (default: all of them; a list
#                 such as 2,5, which missing.sh prints, renders those again)
# shellcheck shell=bash
MIRELTIO_AVI=${MIRELTIO_AVI:-$(command -v mireltio-avi || echo mireltio-avi)}
FRAMES=${FRAMES:-1000} PER_TASK=${PER_TASK:-250} SIZE=${SIZE:-1280x720}
PARTS=$(mkdir -p "${PARTS:-parts}" && cd "${PARTS:-parts}" && pwd)
OUTPUT=$(cd "$(dirname "${OUTPUT:-flyover.avi}")" && pwd)/$(basename "${OUTPUT:-flyover.avi}")
export MIRELTIO_AVI FRAMES PER_TASK SIZE PARTS OUTPUT
tasks=$(((FRAMES + PER_TASK - 1) / PER_TASK))

# Prints, comma-separated, the tasks whose part is not whole, the first
# task numbered FIRST: those without a hash list beside their part (the
# render did not end well, or has not run) and those whose part no longer
# matches its list. Nothing when every part is whole.
missing_tasks() {  # FIRST
  local task part missing=()
  for ((task = $1; task < $1 + tasks; task++)); do
    part=$(printf '%s/part-%05d' "$PARTS" "$task")
    [ -f "$part.md5" ] && "$MIRELTIO_AVI" -q verify "$part.avi" --against "$part.md5" >/dev/null 2>&1 ||
      missing+=("$task")
  done
  (IFS=,; [ "${#missing[@]}" = 0 ] || echo "${missing[*]}")
}
