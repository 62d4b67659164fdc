#!/usr/bin/env bash
# Once every render task has ended: the parts joined, in order, into OUTPUT,
# and OUTPUT checked against the parts' hash lists, frame for frame. A
# missing part stops the join with its name. submit.sh passes the settings.
#$ -N mireltio-join
#$ -S /bin/bash
set -euo pipefail

tasks=$(((FRAMES + PER_TASK - 1) / PER_TASK))
parts=() lists=()
for ((task = 1; task <= tasks; task++)); do
  part=$(printf '%s/part-%05d' "$PARTS" "$task")
  parts+=("$part.avi")
  lists+=(--against "$part.md5")
done

"$MIRELTIO_AVI" --progress lines join -y -o "$OUTPUT" "${parts[@]}"
"$MIRELTIO_AVI" --progress none verify "$OUTPUT" "${lists[@]}"
