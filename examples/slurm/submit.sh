#!/usr/bin/env bash
# Renders a fly-over on a Slurm cluster: an array of render tasks, each a
# range of frames into a part, then a join of the parts that runs once all
# of them have ended well, and a check of the result against the parts'
# frame hashes. Set what to change in the environment:
#   MIRELTIO_AVI  the tool, on a path every node sees (default: on PATH)
#   FRAMES        frames of the whole video (default 1000)
#   PER_TASK      frames that one task renders (default 250)
#   SIZE          frame size (default 1280x720)
#   PARTS         a folder every node sees, for the parts and their hashes
#                 (default: ./parts)
#   OUTPUT        the joined video (default: ./flyover.avi)
# Options after the settings go to both sbatch calls (a partition, an
# account): examples/slurm/submit.sh --partition=render
# Prints the two job ids.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

export MIRELTIO_AVI=${MIRELTIO_AVI:-$(command -v mireltio-avi || echo mireltio-avi)}
export FRAMES=${FRAMES:-1000} PER_TASK=${PER_TASK:-250} SIZE=${SIZE:-1280x720}
export PARTS=$(mkdir -p "${PARTS:-parts}" && cd "${PARTS:-parts}" && pwd)
export OUTPUT=$(cd "$(dirname "${OUTPUT:-flyover.avi}")" && pwd)/$(basename "${OUTPUT:-flyover.avi}")
tasks=$(((FRAMES + PER_TASK - 1) / PER_TASK))

render=$(sbatch --parsable --export=ALL --array=0-$((tasks - 1)) --output="$PARTS/render-%a.log" "$@" \
  "$here/render.sbatch")
render=${render%%;*}  # the job id, without a cluster's name
join=$(sbatch --parsable --export=ALL --dependency=afterok:"$render" --kill-on-invalid-dep=yes \
  --output="$PARTS/join.log" "$@" "$here/join.sbatch")
echo "render $render (tasks 0 to $((tasks - 1)), $PER_TASK frames each)"
echo "join ${join%%;*} (once every render task has ended well): $OUTPUT"
