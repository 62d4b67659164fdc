#!/usr/bin/env bash
# Renders a fly-over on a Slurm cluster: an array of render tasks, each a
# range of frames into a part, then a join of the parts that runs once all
# of them have ended well, and a check of the result against the parts'
# frame hashes. Its settings, from the environment, are those of
# ../settings.sh (FRAMES, PER_TASK, SIZE, PARTS, OUTPUT, TASKS, MIRELTIO_AVI).
# Options after the settings go to both sbatch calls (a partition, an
# account): examples/slurm/submit.sh --partition=render
# Prints the two job ids.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../settings.sh"
TASKS=${TASKS:-0-$((tasks - 1))}

render=$(sbatch --parsable --export=ALL --array="$TASKS" --output="$PARTS/render-%a.log" "$@" \
  "$here/render.sbatch")
render=${render%%;*}  # the job id, without a cluster's name
join=$(sbatch --parsable --export=ALL --dependency=afterok:"$render" --kill-on-invalid-dep=yes \
  --output="$PARTS/join.log" "$@" "$here/join.sbatch")
echo "render $render (tasks $TASKS of 0-$((tasks - 1)), $PER_TASK frames each)"
echo "join ${join%%;*} (once every render task has ended well): $OUTPUT"
