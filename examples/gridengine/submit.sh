#!/usr/bin/env bash
# Renders a fly-over on a Grid Engine cluster: an array of render tasks,
# each a range of frames into a part, then a join of the parts, held until
# every task has ended, and a check of the result against the parts' frame
# hashes. Its settings, from the environment, are those of ../settings.sh
# (FRAMES, PER_TASK, SIZE, PARTS, OUTPUT, TASKS, MIRELTIO_AVI).
# Options after the settings go to both qsub calls (a queue, a project):
# examples/gridengine/submit.sh -q render.q
# Prints the job ids.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../settings.sh"
TASKS=${TASKS:-1-$tasks}

# qsub -t takes one range a job: a list is an array job for each of its
# items, and the join is held until all of them have ended.
renders=()
for range in ${TASKS//,/ }; do
  render=$(qsub -terse -V -t "$range" -o "$PARTS/render-\$TASK_ID.log" -j y "$@" "$here/render.sh")
  renders+=("${render%%.*}")  # the job id, without its tasks
done
render=$(IFS=,; echo "${renders[*]}")
join=$(qsub -terse -V -hold_jid "$render" -o "$PARTS/join.log" -j y "$@" "$here/join.sh")
echo "render $render (tasks $TASKS of 1-$tasks, $PER_TASK frames each)"
echo "join $join (once every render task has ended): $OUTPUT"
