#!/usr/bin/env bash
# One task of the array: frames [FIRST, FIRST + COUNT) of the fly-over into a
# part of its own, and that part's frame hashes beside it, written as the
# frames are rendered, so that the joined video can be checked against them
# without keeping the frames. submit.sh passes the settings.
#SBATCH --job-name=mireltio-render
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
# A task whose node fails (its power lost, a crash, a node that no longer
# answers) goes back into the queue and runs again on another node, whatever
# the cluster's JobRequeue default says. The re-run appends to the log, so
# that the log tells the lost run and the one that finished.
#SBATCH --requeue
#SBATCH --open-mode=append
# At a time limit Slurm sends the task's processes SIGTERM, and SIGKILL
# some seconds later (KillWait, 30 by default): the tool finishes the part
# with the frames it has at once, and its log says how to continue.
set -euo pipefail

task=${SLURM_ARRAY_TASK_ID:?run as an array job: sbatch --array=0-N render.sbatch}
first=$((task * PER_TASK))
count=$((FRAMES - first < PER_TASK ? FRAMES - first : PER_TASK))
part=$(printf '%s/part-%05d' "$PARTS" "$task")

# Each run's first line: where it runs and what it writes.
echo "task $task on ${SLURMD_NODENAME:-$(hostname)}: frames $first to $((first + count - 1)) into $part.avi"
# A list beside a part says that the part's render ended well, so the list
# of an earlier run goes first, and what a lost run of this task left (the
# unfinished file that it wrote beside an earlier part, the list it was
# writing) with it.
rm -f "$part.md5" "$part.partial.avi" "$part.rendering.md5"
# One plain progress line a second at most, as the job's log wants it; a
# re-run writes its part again from its first frame (-y over an unfinished
# one, which a run on a lost node leaves). The frames' hashes are written
# as the render goes, under a name of their own: an interrupted render
# keeps the hashes of the frames its shorter part holds, and only a render
# that ended well gives its list the name that the join and missing.sh read.
"$MIRELTIO_AVI" --progress lines demo -y -o "$part.avi" --hashes "$part.rendering.md5" --size "$SIZE" \
  --frames "$FRAMES" --first "$first" --count "$count" --jobs "${SLURM_CPUS_PER_TASK:-1}"
mv -f "$part.rendering.md5" "$part.md5"
