#!/usr/bin/env bash
# Runs examples/gridengine on a one-host Grid Engine of Debian's packages,
# made here: a cell of its own in a temporary folder (its bootstrap, global
# configuration and classic spool), the master and execution daemons started
# on free ports and stopped at the end.
#  1. The fly-over in four tasks and a join held until they have ended: the
#     one-run bytes, verify PASS against the parts' lists, each task's log
#     naming its host, its range and its part.
#  2. A task that fails (a folder where its part goes) stays in Grid
#     Engine's error state and the join stays held; qacct and missing.sh
#     name the task; once the cause is gone, qmod -cj runs only that task
#     again, and the join gives the one-run bytes.
# The daemons run jobs as root here, as root runs the check (through sudo
# when it is not root).
#   tests/CheckGridEngineFarm.sh TOOL
set -euo pipefail
if [ "$(id -u)" != 0 ]; then exec sudo --preserve-env=PATH,TMPDIR bash "$0" "$@"; fi
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tests/FarmChecks.sh"
examples=$repo/examples/gridengine
sge_lib=/var/lib/gridengine  # Debian's SGE_ROOT: its binaries and utilities

work=$(mktemp -d "${TMPDIR:-/tmp}/gridengine-farm.XXXXXX")
root=$work/root
cell=$root/default/common
# The cell's settings reach only the commands given through sge, so that
# every process that holds them is this cell's own, which stop ends.
sge_env=(SGE_ROOT="$root" SGE_CELL=default SGE_QMASTER_PORT="$(farm_free_port)" SGE_EXECD_PORT="$(farm_free_port)"
         PATH="$sge_lib/bin/lx-amd64:$PATH")
sge() { env "${sge_env[@]}" "$@"; }
ours() { grep -lzx "SGE_ROOT=$root" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true; }
stop() {
  set +e
  local running
  running=$(ours)
  [ -z "$running" ] || kill $running 2>/dev/null
  for _ in $(seq 20); do
    running=$(ours)
    [ -z "$running" ] && break
    sleep 0.1
  done
  [ -z "$running" ] || kill -KILL $running 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT HUP
trap 'exit 143' TERM

# The cell: Debian's binaries, a bootstrap that spools in our folder, the
# check's user as the admin user.
mkdir -p "$cell" "$work/spool/qmaster" "$work/spool/execd"
for dir in bin lib util utilbin; do ln -s "$sge_lib/$dir" "$root/$dir"; done
sed -e "s|^admin_user .*|admin_user $(id -un)|" \
    -e "s|^spooling_method .*|spooling_method classic|" -e "s|^spooling_lib .*|spooling_lib libspoolc|" \
    -e "s|^spooling_params .*|spooling_params $cell;$work/spool/qmaster|" \
    -e "s|^qmaster_spool_dir .*|qmaster_spool_dir $work/spool/qmaster|" \
    /usr/share/gridengine/default-bootstrap >"$cell/bootstrap"
# Jobs of any user (root's too), an accounting line as soon as a job ends,
# and the host's reports every two seconds: the host takes no task again
# before it has reported the end of the last one.
sed -e "s|^execd_spool_dir .*|execd_spool_dir $work/spool/execd|" -e "s|^load_report_time .*|load_report_time 00:00:02|" \
    -e "s|^min_uid .*|min_uid 0|" -e "s|^min_gid .*|min_gid 0|" \
    -e "s|^reporting_params .*|reporting_params accounting=true reporting=false flush_time=00:00:01 joblog=false sharelog=00:00:00 accounting_flush_time=00:00:00|" \
    /usr/share/gridengine/default-configuration >"$work/global.conf"
{
  sge /usr/lib/gridengine/spoolinit classic libspoolc "$cell;$work/spool/qmaster" init
  sge /usr/lib/gridengine/spooldefaults configuration "$work/global.conf"
  sge /usr/lib/gridengine/spooldefaults complexes /usr/share/gridengine/util/resources/centry
  sge /usr/lib/gridengine/spooldefaults usersets /usr/share/gridengine/util/resources/usersets
  sge /usr/lib/gridengine/spooldefaults managers "$(id -un)"
} >"$work/init.log" 2>&1 || farm_fail "the cell could not be made"

# The master refuses a client whose address resolves to another name than
# the one the client calls itself (here 127.0.0.1 is "localhost", the host
# is "vm"): the host's aliases say that both are this host.
host=$(sge "$sge_lib/utilbin/lx-amd64/gethostname" -aname)
address=$(getent ahostsv4 "$host" | awk 'NR == 1 { print $1 }')
by_address=$(sge "$sge_lib/utilbin/lx-amd64/gethostbyaddr" -name "$address" 2>/dev/null || echo "$host")
[ "$by_address" = "$host" ] || echo "$host $by_address" >"$cell/host_aliases"
echo "$host" >"$cell/act_qmaster"

# The daemons in the foreground (SGE_ND), so that they stay our children.
sge SGE_ND=1 sge_qmaster >"$work/qmaster.log" 2>&1 &
farm_wait 30 sge qconf -sh >/dev/null 2>&1 || farm_fail "sge_qmaster did not answer: $(sge qconf -sh 2>&1)"
sge qconf -as "$host" >/dev/null 2>&1
sge SGE_ND=1 sge_execd >"$work/execd.log" 2>&1 &
farm_wait 30 sge qconf -se "$host" >/dev/null 2>&1 || farm_fail "sge_execd did not report to the master"
# A queue of two slots on the host, and a scheduler that looks every second
# and as soon as a job is submitted or ends.
sge qconf -sq | sed -e 's/^qname .*/qname render.q/' -e "s/^hostlist .*/hostlist $host/" -e 's/^slots .*/slots 2/' \
  -e 's/^load_thresholds .*/load_thresholds NONE/' -e 's/^pe_list .*/pe_list NONE/' >"$work/queue.conf"
sge qconf -Aq "$work/queue.conf" >/dev/null 2>&1
sge qconf -ssconf | sed -e 's/^schedule_interval .*/schedule_interval 0:0:1/' \
  -e 's/^flush_submit_sec .*/flush_submit_sec 1/' -e 's/^flush_finish_sec .*/flush_finish_sec 1/' >"$work/scheduler.conf"
sge qconf -Msconf "$work/scheduler.conf" >/dev/null 2>&1
queue_open() { sge qstat -f -q render.q | grep -Eq "^render\\.q@$host +BI +0/0/2 +[0-9.]+ +[a-z0-9-]+ *$"; }
farm_wait 30 queue_open || farm_fail "the queue did not open: $(sge qstat -f 2>&1)"
echo "a Grid Engine cell on $host (${by_address:+its address named $by_address; }$SECONDS s)"

submit() {
  submitted=$(sge "$examples/submit.sh") || farm_fail "submit.sh failed: $submitted"
  echo "$submitted"
  render=$(sed -n 's/^render \([0-9]*\) .*/\1/p' <<<"$submitted")
  join=$(sed -n 's/^join \([0-9]*\) .*/\1/p' <<<"$submitted")
}
queue_empty() { [ -z "$(sge qstat -u '*' 2>/dev/null)" ]; }
# The exit status of each task of JOB that accounting knows, "TASK STATUS"
# a line, in task order.
exit_statuses() {  # JOB
  sge qacct -j "$1" 2>/dev/null | awk '$1 == "taskid" { t = $2 } $1 == "exit_status" { print t, $2 }' | sort -n
}
join_done() { [ "$(exit_statuses "$join")" = "undefined 0" ]; }

# 1. The array and its join.
started=$SECONDS
export MIRELTIO_AVI="$tool" FRAMES=130 PER_TASK=40 SIZE=96x64 PARTS="$work/parts" OUTPUT="$work/flyover.avi"
submit
farm_wait 60 queue_empty || farm_fail "jobs still queued: $(sge qstat -u '*' 2>&1)"
farm_wait 10 join_done || farm_fail "the join ended $(sge qacct -j "$join" 2>&1)"
for task in 1 2 3 4; do
  farm_task_nodes "$PARTS/render-$task.log" "$task" 1 "$FRAMES" "$PER_TASK"
  [ "${task_nodes[*]}" = "$host" ] || farm_fail "task $task ran on ${task_nodes[*]}"
done
farm_check_render 1
echo "4 render tasks on $host and a join held until they ended: the one-run bytes, verify PASS" \
  "($((SECONDS - started)) s)"
rm -rf "$PARTS" "$OUTPUT"

# 2. A task that fails: a folder where its part goes.
started=$SECONDS
export PARTS="$work/parts-again"
farm_block_part 2
submit
held() { sge qstat -u '*' | awk -v r="$render" -v j="$join" '$1 == r && $5 == "Eqw" { e = 1 } $1 == j && $5 == "hqw" { h = 1 } END { exit !(e && h && NR == 4) }'; }
farm_wait 60 held || farm_fail "no task in error with the join held: $(sge qstat -u '*' 2>&1)"
tasks_ended() { [ "$(exit_statuses "$render")" = $'1 0\n2 100\n3 0\n4 0' ]; }
farm_wait 10 tasks_ended ||
  farm_fail "accounting says of the tasks: $(exit_statuses "$render")"
[ "$("$examples/missing.sh")" = 2 ] || farm_fail "missing.sh says $("$examples/missing.sh"), not 2"
reason=$(sge qstat -j "$render" | grep -m1 '^error reason' | tr -s ' \t' ' ') || farm_fail "qstat -j gives no reason"
echo "task 2 failed and waits, the join held; qstat -j: $reason"
# The recipe: the cause gone, the task in error runs again.
farm_unblock_part 2
# (qmod's status is 1 even when it has cleared what it was given.)
cleared=$(sge qmod -cj "$render.2" 2>&1) || true
grep -q "cleared error state of job-array task $render\.2\$" <<<"$cleared" || farm_fail "qmod -cj: $cleared"
farm_wait 60 queue_empty || farm_fail "jobs still queued: $(sge qstat -u '*' 2>&1)"
farm_wait 10 join_done || farm_fail "the join ended $(sge qacct -j "$join" 2>&1)"
farm_check_rerun 2 1 "$examples/missing.sh"
echo "qmod -cj ran task 2 alone again; the join gave the one-run bytes, verify PASS ($((SECONDS - started)) s)"
