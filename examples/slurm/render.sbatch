#!/usr/bin/env bash
# One task of the array: frames [FIRST, FIRST + COUNT) of the fly-over into a
# part of its own, then that part's frame hashes beside it, written as soon
# as the part is finished, so that the joined video can be checked against
# them without keeping the frames. submit.sh passes the settings.
#SBATCH --job-name=mireltio-render
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
# At a time limit Slurm sends the task's processes SIGTERM, and SIGKILL
# some seconds later (KillWait, 30 by default): the tool finishes the part
# with the frames it has at once, and its log says how to continue.
set -euo pipefail

task=${SLURM_ARRAY_TASK_ID:?run as an array job: sbatch --array=0-N render.sbatch}
first=$((task * PER_TASK))
count=$((FRAMES - first < PER_TASK ? FRAMES - first : PER_TASK))
part=$(printf '%s/part-%05d' "$PARTS" "$task")

# One plain progress line a second at most, as the job's log wants it; a
# re-run of the task writes its part again (-y over an unfinished one).
"$MIRELTIO_AVI" --progress lines demo -y -o "$part.avi" --size "$SIZE" --frames "$FRAMES" \
  --first "$first" --count "$count" --jobs "${SLURM_CPUS_PER_TASK:-1}"
"$MIRELTIO_AVI" -q verify "$part.avi" --hashes "$part.md5"
