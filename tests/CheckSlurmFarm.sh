#!/usr/bin/env bash
# Runs examples/slurm on a real one-node Slurm of its own: munge and the
# Slurm daemons started here with a configuration in a temporary folder, on
# ports that nothing else uses, and stopped at the end. The array renders
# the fly-over in ranges, the dependent job joins and verifies; the joined
# file must be byte for byte the one-run export, and verify must pass.
#   tests/CheckSlurmFarm.sh TOOL
set -euo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/slurm-farm.XXXXXX")
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
fail() {
  echo "CheckSlurmFarm: $*" >&2
  for log in "$work"/*.log "$work"/parts/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# A port that nothing listens on.
free_port() {
  for _ in $(seq 100); do
    local port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  fail "no free port"
}

user=$(id -un)
host=$(hostname -s)
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/parts"
chmod 711 "$work/munge"

# munge: a key of our own, its socket in our folder.
dd if=/dev/urandom of="$work/munge/key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge/key"
munged --foreground --force --key-file="$work/munge/key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/pid" --seed-file="$work/munge/seed" --log-file="$work/munge.log" 2>>"$work/munge.log" &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/munge/socket" ] && break; sleep 0.1; done
[ -S "$work/munge/socket" ] || fail "munged did not start"

cpus=$(nproc)
cat >"$work/slurm.conf" <<CONF
ClusterName=mireltio-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
NodeName=farm NodeAddr=127.0.0.1 NodeHostname=$host CPUs=$cpus State=UNKNOWN
PartitionName=render Nodes=farm Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

slurmctld -D -i -f "$SLURM_CONF" >>"$work/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -N farm -f "$SLURM_CONF" >>"$work/slurmd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  sinfo -h -N -o '%T' 2>/dev/null | grep -Eq '^(idle|mixed|allocated)' && break
  sleep 0.2
done
sinfo -h -N -o '%T' 2>/dev/null | grep -Eq '^idle' || fail "the node did not come up: $(sinfo -N 2>&1)"

# The example as a user submits it: 130 frames, 40 a task (the last one 10).
export MIRELTIO_AVI="$tool" FRAMES=130 PER_TASK=40 SIZE=96x64 PARTS="$work/parts" OUTPUT="$work/flyover.avi"
submitted=$("$repo/examples/slurm/submit.sh") || fail "submit.sh failed: $submitted"
echo "$submitted"
join=$(sed -n 's/^join \([0-9]*\) .*/\1/p' <<<"$submitted")
for _ in $(seq 600); do
  [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
  sleep 0.2
done
[ -z "$(squeue -h -o %i)" ] || fail "jobs still queued: $(squeue 2>&1)"
state=$(scontrol show job "$join" 2>&1 | grep -o 'JobState=[A-Z_]*' || true)
[ "$state" = "JobState=COMPLETED" ] || fail "the join job ended $state"

# The bytes of one run, and verify's verdict from the join's log.
"$tool" -q demo -o "$work/one-run.avi" --size 96x64 --frames 130
cmp "$work/flyover.avi" "$work/one-run.avi" || fail "the joined video is not the one-run export"
grep -q "^PASS: $work/flyover.avi holds the 130 frames of its list, hash for hash: their pixels" "$work/parts/join.log" ||
  fail "verify did not pass"
# The render logs carry the plain progress lines a farm manager reads.
grep -Eq '^frame 40/40 100\.0% [0-9.]+ fps eta 0 s$' "$work/parts/render-0.log" || fail "no progress line in render-0.log"
echo "the Slurm example: 4 render tasks and a join on a one-node Slurm; the one-run bytes, verify PASS"
