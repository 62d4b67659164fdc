#!/usr/bin/env bash
# One task of the array: frames [FIRST, FIRST + COUNT) of the fly-over into a
# part of its own, then that part's frame hashes beside it, written as soon
# as the part is finished, so that the joined video can be checked against
# them without keeping the frames. Grid Engine numbers the tasks from 1:
# task T renders the T-th range into part T. submit.sh passes the settings.
#$ -N mireltio-render
#$ -S /bin/bash
# A task whose host fails can run again on another (rerunnable; after how
# long a host that stopped answering gives its tasks back is the cluster's
# reschedule_unknown).
#$ -r y
set -euo pipefail
# A task that fails ends with status 100, which leaves it in Grid Engine's
# error state (Eqw in qstat): the join, held until every task has ended,
# stays held, and qmod -cj runs the task again once its cause is mended.
trap 'exit 100' ERR

task=${SGE_TASK_ID:?run as an array job: qsub -t 1-N render.sh}
first=$(((task - 1) * PER_TASK))
count=$((FRAMES - first < PER_TASK ? FRAMES - first : PER_TASK))
part=$(printf '%s/part-%05d' "$PARTS" "$task")

# Each run's first line: where it runs and what it writes. Grid Engine
# appends a re-run's lines to the log.
echo "task $task on $(hostname): frames $first to $((first + count - 1)) into $part.avi"
# A list beside a part says that the part's render ended well, so the list
# of an earlier run goes first, and what a lost run of this task left (the
# unfinished file that it wrote beside an earlier part) with it.
rm -f "$part.md5" "$part.partial.avi"
# One plain progress line a second at most, as the job's log wants it; a
# re-run writes its part again from its first frame (-y over an unfinished
# one). NSLOTS: the slots of a parallel environment (qsub -pe smp 4), if any.
"$MIRELTIO_AVI" --progress lines demo -y -o "$part.avi" --size "$SIZE" --frames "$FRAMES" \
  --first "$first" --count "$count" --jobs "${NSLOTS:-1}"
"$MIRELTIO_AVI" -q verify "$part.avi" --hashes "$part.md5"
