# What the farm checks share (sourced by CheckSlurmFarm.sh and
# CheckGridEngineFarm.sh): the failure report, free ports, waiting, and the
# checks of a render: each task's log, the joined bytes against one run,
# verify's verdict against the parts' lists. The caller sets $work (its
# folder, logs in it and one level below), $tool and the example's $PARTS.
# shellcheck shell=bash disable=SC2154

farm_name=${0##*/}
farm_name=${farm_name%.sh}

# Says what failed, shows the end of every log, and ends the check.
farm_fail() {
  echo "$farm_name: $*" >&2
  local log
  for log in "$work"/*.log "$work"/*/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 25 "$log" >&2; }
  done
  exit 1
}

# A port that nothing listens on.
farm_free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  farm_fail "no free port"
}

# Runs COMMAND every 0.2 s until it succeeds, for at most SECONDS.
farm_wait() {  # SECONDS COMMAND...
  local tries=$(($1 * 5))
  shift
  for ((; tries > 0; tries--)); do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}

# The first frame, last frame and part of TASK when the array renders
# FRAMES in tasks of PER_TASK, the first task numbered BASE.
farm_range() {  # TASK BASE FRAMES PER_TASK
  local first=$((($1 - $2) * $4))
  local count=$(($3 - first < $4 ? $3 - first : $4))
  echo "$first $((first + count - 1)) $(printf 'part-%05d' "$1")"
}

# Checks that each run's first line in the log of TASK says its node, its
# range and its part, and sets task_nodes to the nodes of its runs.
farm_task_nodes() {  # LOG TASK BASE FRAMES PER_TASK
  local range first last part
  range=$(farm_range "$2" "$3" "$4" "$5")
  read -r first last part <<<"$range"
  local heads expected="^task $2 on [^ ]+: frames $first to $last into $PARTS/$part\\.avi\$"
  heads=$(grep -E '^task ' "$1") || farm_fail "$1 says no task"
  grep -Evq "$expected" <<<"$heads" &&
    farm_fail "$1 begins a run otherwise than 'task $2 on NODE: frames $first to $last into $part.avi': $heads"
  mapfile -t task_nodes < <(sed -E 's/^task [0-9]+ on ([^ ]+): .*/\1/' <<<"$heads")
}

# The joined video ($OUTPUT) is byte for byte the one-run export, and the
# join's log holds verify's PASS against the parts' lists.
farm_check_video() {
  "$tool" -q demo -o "$work/one-run.avi" --size "$SIZE" --frames "$FRAMES"
  cmp "$OUTPUT" "$work/one-run.avi" || farm_fail "the joined video is not the one-run export"
  rm -f "$work/one-run.avi"
  grep -q "^PASS: $OUTPUT holds the $FRAMES frames of its list, hash for hash: their pixels" "$PARTS/join.log" ||
    farm_fail "verify did not pass against the parts' lists"
}

# The log of TASK, a whole one, carries the plain progress lines that a farm
# manager reads; the joined video is right.
farm_check_render() {  # TASK
  grep -Eq "^frame $PER_TASK/$PER_TASK 100\.0% [0-9.]+ fps eta 0 s\$" "$PARTS/render-$1.log" ||
    farm_fail "no progress line in render-$1.log"
  farm_check_video
}

# A task that fails for a cause of the user's: a folder where its part goes.
farm_block_part() {  # TASK
  mkdir -p "$PARTS/$(printf 'part-%05d' "$1").avi"
}

# The cause gone; the other parts noted, which the re-run must leave alone.
farm_unblock_part() {  # TASK
  rmdir "$PARTS/$(printf 'part-%05d' "$1").avi"
  farm_kept=$(farm_other_parts "$1")
}
farm_other_parts() {  # TASK
  find "$PARTS" -name 'part-*.avi' ! -name "$(printf 'part-%05d' "$1").avi" -printf '%p %i %T@\n' | sort
}

# After TASK alone has run again: the other parts as they were, TASK's log
# with both runs, no part missing for MISSING (the example's missing.sh),
# the joined video right.
farm_check_rerun() {  # TASK BASE MISSING
  [ "$(farm_other_parts "$1")" = "$farm_kept" ] || farm_fail "the re-run wrote parts that were whole"
  farm_task_nodes "$PARTS/render-$1.log" "$1" "$2" "$FRAMES" "$PER_TASK"
  [ "${#task_nodes[@]}" = 2 ] || farm_fail "task $1 ran ${#task_nodes[@]} times"
  [ -z "$("$3")" ] || farm_fail "missing.sh names $("$3") after the re-run"
  farm_check_video
}
