#!/usr/bin/env bash
# Runs examples/slurm on a Slurm cluster of three nodes on this machine,
# started here with a configuration in a temporary folder and stopped at the
# end: munge and slurmctld in this network namespace, each node's slurmd in a
# namespace of its own with an address on a bridge of this run's own, so that
# every node has a name and an address of its own while all of them see the
# one file system, as a farm's nodes see their shared disk.
#  1. The fly-over in five tasks, spread over the nodes; while one node
#     renders task 1 it is lost (its slurmd and its task killed, its link
#     down, as when its power goes). The task's part is then no video that a
#     join takes; Slurm marks the node down and re-queues the task, which
#     runs again on another node, and the join runs once every task has
#     ended well: the one-run bytes, verify PASS against the parts' lists.
#  2. A task that fails for another reason (a folder where its part goes):
#     the join never runs; Slurm and missing.sh name the task; once the
#     cause is gone, submit.sh with TASKS renders only that task again, and
#     the join gives the one-run bytes.
# Network namespaces need root: without it the check runs itself through
# sudo.
#   tests/CheckSlurmFarm.sh TOOL
set -euo pipefail
if [ "$(id -u)" != 0 ]; then exec sudo --preserve-env=PATH,TMPDIR bash "$0" "$@"; fi
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tests/FarmChecks.sh"
examples=$repo/examples/slurm

work=$(mktemp -d "${TMPDIR:-/tmp}/slurm-farm.XXXXXX")
tag=mf$$  # this run's bridge, links and namespaces: no other run has its names
nodes=(node1 node2 node3)
pids=()
stop() {
  set +e
  local node
  for node in "${nodes[@]}"; do
    [ -e "/run/netns/$tag-$node" ] || continue
    power_off "$node"
    ip netns delete "$tag-$node"
  done
  ip link delete "${tag}br" 2>/dev/null
  kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT HUP
trap 'exit 143' TERM

# Every process of NODE killed at once (stopped first, so that none of them
# starts another meanwhile), its link down: the node is gone.
power_off() {  # NODE
  local ns=$tag-$1 running
  running=$(ip netns pids "$ns")
  [ -z "$running" ] || kill -STOP $running 2>/dev/null
  while running=$(ip netns pids "$ns") && [ -n "$running" ]; do
    kill -KILL $running 2>/dev/null
    sleep 0.05
  done
  ip link set "${tag}h${1#node}" down 2>/dev/null || true
}

# A /24 of private addresses that no route of this machine reaches.
subnet=
for _ in $(seq 50); do
  candidate=10.$((RANDOM % 254 + 1)).$((RANDOM % 254 + 1))
  ip -4 route show to match "$candidate.1" | grep -vq '^default' || { subnet=$candidate; break; }
done
[ -n "$subnet" ] || farm_fail "no free private /24 for the cluster's bridge"

# The bridge (the controller's address) and one namespace per node.
ip link add "${tag}br" type bridge
ip addr add "$subnet.1/24" dev "${tag}br"
ip link set "${tag}br" up
for node in "${nodes[@]}"; do
  i=${node#node}
  ip netns add "$tag-$node"
  ip link add "${tag}h$i" type veth peer name "${tag}n$i" netns "$tag-$node"
  ip link set "${tag}h$i" master "${tag}br" up
  ip -n "$tag-$node" addr add "$subnet.1$i/24" dev "${tag}n$i"
  ip -n "$tag-$node" link set "${tag}n$i" up
  ip -n "$tag-$node" link set lo up
done

# munge: a key of our own, its socket in our folder, which every node sees.
mkdir -p "$work/munge" "$work/state" "$work/spool"
chmod 711 "$work/munge"
dd if=/dev/urandom of="$work/munge/key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge/key"
munged --foreground --force --key-file="$work/munge/key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/pid" --seed-file="$work/munge/seed" --log-file="$work/munge.log" 2>>"$work/munge.log" &
pids+=($!)
farm_wait 10 test -S "$work/munge/socket" || farm_fail "munged did not start"

# Timeouts short enough for a test: a node that does not answer for 4 s is
# down, a re-queued task may start 6 s later (a credential's life, 5 s, the
# least Slurm takes, and a second), and the scheduler looks every second.
# JobRequeue=0: what re-queues a task is the example's own --requeue.
cat >"$work/slurm.conf" <<CONF
ClusterName=mireltio-farm
SlurmctldHost=$(hostname -s)($subnet.1)
SlurmctldPort=$(farm_free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket,cred_expire=5
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd-%n.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SchedulerParameters=sched_interval=1,bf_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
SwitchType=switch/none
SlurmdTimeout=4
MessageTimeout=3
TCPTimeout=2
KillWait=2
ReturnToService=2
JobRequeue=0
$(for node in "${nodes[@]}"; do echo "NodeName=$node NodeAddr=$subnet.1${node#node} CPUs=2 State=UNKNOWN"; done)
PartitionName=render Nodes=node[1-3] Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

# The daemons' own logs are in slurm.conf; what they say before they open
# them goes to a log of its own.
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld-start.log" 2>&1 &
pids+=($!)
for node in "${nodes[@]}"; do
  # nsenter, not ip netns exec: that remounts /sys, and slurmd then fails
  # its check of the cgroups. Its processes end with its node's (power_off).
  nsenter --net="/run/netns/$tag-$node" slurmd -D -N "$node" -f "$SLURM_CONF" >"$work/slurmd-$node-start.log" 2>&1 &
  disown
done
all_idle() { [ "$(sinfo -h -N -t idle -o %N 2>/dev/null | sort -u | wc -l)" = "${#nodes[@]}" ]; }
farm_wait 30 all_idle || farm_fail "the nodes did not come up: $(sinfo -N 2>&1)"
echo "a Slurm cluster of ${#nodes[@]} nodes: $(sinfo -h -N -o '%N' | sort -u | tr '\n' ' ')on $subnet.0/24 ($SECONDS s)"

queue_empty() { [ -z "$(squeue -h -o %i 2>/dev/null)" ]; }
job_state() { scontrol show job "$1" 2>&1 | grep -o 'JobState=[A-Z_]*' | sort -u | tr '\n' ' ' | sed 's/ $//'; }
submit() {
  submitted=$("$examples/submit.sh") || farm_fail "submit.sh failed: $submitted"
  echo "$submitted"
  render=$(sed -n 's/^render \([0-9]*\) .*/\1/p' <<<"$submitted")
  join=$(sed -n 's/^join \([0-9]*\) .*/\1/p' <<<"$submitted")
}

# 1. A node lost while it renders task 1.
started=$SECONDS
export MIRELTIO_AVI="$tool" FRAMES=1250 PER_TASK=250 SIZE=160x120 PARTS="$work/parts" OUTPUT="$work/flyover.avi"
# An earlier render's part 1 (shorter) and its list, which the task's run
# writes beside and replaces.
part=$PARTS/part-00001
mkdir -p "$PARTS"
"$tool" -q demo -o "$part.avi" --size "$SIZE" --frames "$FRAMES" --first 250 --count 100
"$tool" -q verify "$part.avi" --hashes "$part.md5"
submit
running_on() { squeue -h -j "${render}_1" -t R -o %N 2>/dev/null | grep .; }
farm_wait 30 running_on >/dev/null || farm_fail "task 1 did not start: $(squeue 2>&1)"
lost=$(running_on)
# Lost once its new part holds some frames, in the middle of its render.
writing() { compgen -G "$part.partial.avi" | head -n 1; }
for ((tries = 600; tries > 0; tries--)); do
  unfinished=$(writing) && [ "$(stat -c %s "$unfinished" 2>/dev/null || echo 0)" -gt $((20 * 160 * 120 * 3)) ] && break
  sleep 0.05
done
power_off "$lost"
lost_at=$SECONDS
echo "lost $lost while it rendered task 1 (${unfinished##*/}: $(stat -c %s "$unfinished" 2>/dev/null || echo no) bytes)"

# What the lost node leaves is no part that a join takes, and no list: the
# earlier part's went first.
[ ! -e "$part.md5" ] || farm_fail "the lost task left a list beside its part"
refused=$("$tool" join -o "$work/refused.avi" "$unfinished" "$unfinished" 2>&1) && farm_fail "a join took the lost part"
grep -Fxq "mireltio-avi: error: $unfinished is an unfinished export" <<<"${refused% (*}" &&
  grep -Eq '\([0-9]+ whole frames\): repair it first$' <<<"$refused" ||
  farm_fail "the lost part is not refused as unfinished: $refused"
[ ! -e "$work/refused.avi" ] || farm_fail "the refused join left a file"
grep -qw 1 <<<"$("$examples/missing.sh" | tr , ' ')" || farm_fail "missing.sh does not name task 1"

reruns() { [ "$(grep -c '^task ' "$PARTS/render-1.log")" = 2 ]; }
farm_wait 60 reruns || farm_fail "task 1 did not run again: $(squeue 2>&1)"
echo "task 1 ran again $((SECONDS - lost_at)) s after its node was lost; sinfo: $(sinfo -h -N -n "$lost" -o '%N %T (%E)')"
farm_wait 60 queue_empty || farm_fail "jobs still queued: $(squeue 2>&1)"
said=$(grep -E "not responding|requeue job JobId=${render}_1\\(" "$work/slurmctld.log" | sed 's/^\[[^]]*\] //')
grep -q "requeue job JobId=${render}_1([0-9]*) due to failure of node $lost" <<<"$said" ||
  farm_fail "slurmctld did not re-queue task 1 for its lost node: $said"
echo "slurmctld said:"
sed 's/^/  /' <<<"$said"
[ "$(job_state "$join")" = "JobState=COMPLETED" ] || farm_fail "the join job ended $(job_state "$join")"
scontrol show job "${render}_1" | grep -q 'Restarts=1 ' || farm_fail "task 1 did not run again"
job_time() { scontrol show job "$1" | grep -o "$2=[^ ]*" | cut -d= -f2; }  # JOB FIELD
[[ ! "$(job_time "$join" StartTime)" < "$(job_time "${render}_1" EndTime)" ]] ||
  farm_fail "the join started at $(job_time "$join" StartTime), before task 1's re-run ended"

# Each task's log: its node, its range and its part; task 1 twice, on the
# lost node and then on another.
used=()
for task in 0 1 2 3 4; do
  farm_task_nodes "$PARTS/render-$task.log" "$task" 0 "$FRAMES" "$PER_TASK"
  runs=("${task_nodes[@]}")
  used+=("${runs[0]}")
  if [ "$task" = 1 ]; then
    [ "${#runs[@]}" = 2 ] && [ "${runs[0]}" = "$lost" ] && [ "${runs[1]}" != "$lost" ] ||
      farm_fail "task 1 ran on ${runs[*]}, not on $lost and then on another node"
    echo "task 1 ran again on ${runs[1]}"
  else
    [ "${#runs[@]}" = 1 ] || farm_fail "task $task ran on ${runs[*]}"
  fi
done
[ "$(printf '%s\n' "${used[@]}" | sort -u | wc -l)" = "${#nodes[@]}" ] ||
  farm_fail "the tasks ran on ${used[*]}, not on every node"
left=$(compgen -G "$PARTS/*.partial*"; compgen -G "$PARTS/*.rendering.md5") || true
[ -z "$left" ] || farm_fail "the parts' folder holds $left"
farm_check_render 0
echo "the tasks ran on ${used[*]}; the join gave the one-run bytes, verify PASS against the parts' lists" \
  "($((SECONDS - started)) s)"
rm -rf "$PARTS" "$OUTPUT"

# 2. A task that fails: a folder where its part goes.
started=$SECONDS
export FRAMES=130 PER_TASK=40 SIZE=96x64 PARTS="$work/parts-again"
farm_block_part 2
submit
farm_wait 60 queue_empty || farm_fail "jobs still queued: $(squeue 2>&1)"
[ "$(job_state "$join")" = "JobState=CANCELLED" ] || farm_fail "the join after a failed task ended $(job_state "$join")"
[ "$(job_state "${render}_2")" = "JobState=FAILED" ] || farm_fail "task 2 ended $(job_state "${render}_2")"
[ "$("$examples/missing.sh")" = 2 ] || farm_fail "missing.sh says $("$examples/missing.sh"), not 2"
# The recipe: the cause gone, only the tasks that missing.sh names again.
farm_unblock_part 2
TASKS=$("$examples/missing.sh") submit
farm_wait 60 queue_empty || farm_fail "jobs still queued: $(squeue 2>&1)"
[ "$(job_state "$join")" = "JobState=COMPLETED" ] || farm_fail "the join after the re-run ended $(job_state "$join")"
farm_check_rerun 2 0 "$examples/missing.sh"
echo "a failed task: the join cancelled, missing.sh named task 2, its re-run alone gave the one-run bytes," \
  "verify PASS ($((SECONDS - started)) s)"
