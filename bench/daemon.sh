#!/usr/bin/env bash
# The daemon at scale, measured in one run. Build first (./x test, or
# cmake --build build).
#
#   bench/daemon.sh [ROUNDS] [IDLE_SECONDS] [DEBOUNCE_MS]
#                                     (defaults 10, 30, 2500; about 2 minutes)
#
# A vault of 10,000 registered documents made in bulk (bench/common.sh) and
# its bare twin; the daemon started with `tarnwick start`:
# 1. edit -> version: from a 1 KiB edit of one document until its new
#    version is in the repository (polled through one open sqlite3, every
#    5 ms once the debounce is nearly over), alternating with the bare `fossil add` +
#    `fossil commit` of the same edit in the twin (goal: at most the
#    debounce plus 1.15 x the bare commit); every round edits another
#    document, so the record throttle never holds one back
# 2. resident memory (VmRSS, the daemon's own and mapped files, the peak
#    VmHWM) after the edits, and after the start-up scan (goal under 20 MiB)
# 3. CPU of the daemon over IDLE_SECONDS of idleness, its threads' time on
#    the CPU from /proc/PID/task/*/schedstat (goal under 0.1 %)
# 4. `tarnwick stop` (goal within 1 s)
# and also: the start-up catch-up scan's duration and CPU, and whether an
# edit made during that scan became a version within the debounce plus a
# second of the scan's end.
# DEBOUNCE_MS is written into config.toml; the default is the program's own.
set -euo pipefail

rounds=${1:-10}
idle=${2:-30}
debounce=${3:-2500}
count=10000
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (./x installs it)" >&2; exit 1; }

echo "tarnwick daemon benchmark, $rounds rounds, $count documents, debounce_ms $debounce;" \
  "$(machine_note)"
export TARNWICK_HOME="$work/vault"
docs="$work/docs"
twin="$work/twin"
start=$(now_us)
bulk_vault "$TARNWICK_HOME" "$docs" "$count"
bare_twin "$twin" "$docs"
sed -i "s/^debounce_ms = .*/debounce_ms = $debounce/" "$TARNWICK_HOME/config.toml"
echo "   (vault and twin made in $((($(now_us) - start) / 1000000)) s)"

repo="$TARNWICK_HOME/vault.fossil"
log="$TARNWICK_HOME/daemon.log"
# Versions of the document with key $1 in the repository, asked of one
# sqlite3 that stays open: a process started for every poll would add its own
# start to every measurement.
coproc POLL { stdbuf -oL sqlite3 -readonly -cmd ".timeout 2000" "$repo" 2>/dev/null; }
at_exit "kill $POLL_PID 2>/dev/null"
versions_of() {
  local n
  echo "select count(*) from mlink m join filename f on f.fnid = m.fnid where f.name = '$1';" \
    >&"${POLL[1]}"
  read -r n <&"${POLL[0]}" || n=0
  echo "${n:-0}"
}
# Waits until document $1 has more than $2 versions; at most $3 seconds.
# Nothing can come before the debounce is over: until shortly before then
# the poll sleeps, after it polls every 5 ms.
wait_for_version() {
  local deadline=$((${EPOCHREALTIME/./} + $3 * 1000000))
  local tight=$((${EPOCHREALTIME/./} + (debounce - 100) * 1000))
  while [ "$(versions_of "$1")" -le "$2" ]; do
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
    if [ "${EPOCHREALTIME/./}" -lt "$tight" ]; then sleep 0.05; else sleep 0.005; fi
  done
}
# The source in brackets at the head of the newest check-in of key $1.
newest_source() {
  sqlite3 -readonly -cmd ".timeout 2000" "$repo" "select e.comment from event e
    join mlink m on m.mid = e.objid join filename f on f.fnid = m.fnid
    where f.name = '$1' order by e.mtime desc limit 1" | sed -n '1s/^\[\([^]]*\)\].*/\1/p'
}
# A process that ended but was never reaped (the daemon's parent is gone and
# not every init reaps) counts as ended.
alive() { [ -e "/proc/$1/stat" ] && [ "$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat")" != Z ]; }
# CPU time of process $1 in clock ticks (sampled by the kernel), and summed
# over its threads in nanoseconds on the CPU (exact), and its wake-ups.
ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
cpu_ns() { cat "/proc/$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
wakeups() { cat "/proc/$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }
hz=$(getconf CLK_TCK)

# --- Start-up, with one edit made while the catch-up scan runs ---------------
# The edit goes to the first document of the list, shortly after the daemon
# says it started: by then the scan has most likely passed that document,
# and only the watches can see the edit (its version says which did).
t_start=$(now_us)
quiet "$bin" start
t_started=$(now_us)
pid=$(cat "$TARNWICK_HOME/daemon.pid")
at_exit "alive $pid && kill $pid"
until grep -q "守护启动" "$log" 2>/dev/null; do sleep 0.01; done
sleep 0.2
during="$docs/d0.md"
edit_doc "$during"
scan_running=yes
grep -q "补录扫描" "$log" 2>/dev/null && scan_running=no
until grep -q "补录扫描" "$log" 2>/dev/null; do
  alive "$pid" || { echo "   ! the daemon ended: $(tail -n 3 "$log")"; exit 1; }
  sleep 0.05
done
t_scanned=$(now_us)
scan_cpu=$(cpu_ns "$pid")
mem() { awk -v k="$1" '$1 == k ":" { printf "%.1f", $2 / 1024 }' "/proc/$pid/status"; }
rss_after_scan="$(mem VmRSS) MiB ($(mem RssAnon) MiB own)"
echo "   start returned in $(((t_started - t_start) / 1000)) ms; start-up catch-up scan done" \
  "$(((t_scanned - t_start) / 1000)) ms after start, daemon CPU so far $((scan_cpu / 1000000)) ms"
if wait_for_version "${during#/}" 1 $((debounce / 1000 + 60)); then
  late=$(($(now_us) - t_scanned))
  echo "   edit made while the start-up scan ran (still running: $scan_running): version" \
    "[$(newest_source "${during#/}")] $((late / 1000)) ms after the scan's end" \
    "(goal <= debounce + 1 s: $(verdict "$late" $(((debounce + 1000) * 1000))))"
else
  echo "   ! edit made while the start-up scan ran (still running: $scan_running):" \
    "no version within $((debounce / 1000 + 60)) s of the scan's end"
fi

# --- 1. Edit -> version against the bare commit --------------------------------
doc=100
daemon_edit() {
  doc=$((doc + 1))
  local file="$docs/d$doc.md" t0 t1
  edit_doc "$file"
  t0=$EPOCHREALTIME
  wait_for_version "${file#/}" 1 $((debounce / 1000 + 60)) ||
    { echo "   ! no version of $file within a minute" >&2; exit 1; }
  t1=$EPOCHREALTIME
  echo $(((${t1/./} - ${t0/./}) * 1000))
}
bare_edit() {
  local key="${docs#/}/d$doc.md"
  edit_doc "$twin/co/$key"
  wall_ns bare_record "$twin/co" "$key"
}
alternate daemon_edit bare_edit
a=$(stats "$work/a" raw)
b=$(stats "$work/b" raw)
limit=$(awk -v d="$debounce" -v b="$b" 'BEGIN { printf "%.0f", d * 1e6 + 1.15 * b }')
over=$(awk -v a="$a" -v d="$debounce" -v b="$b" 'BEGIN { printf "%.2f", (a - d * 1e6) / b }')
echo "1. edit -> version $(stats "$work/a") vs bare add + commit $(stats "$work/b"):" \
  "(edit->version - debounce) / bare = $over (goal <= 1.15, i.e. <= $(ms "$limit") ms:" \
  "$(verdict "$a" "$limit"); $rounds rounds)"

# --- 2. Memory, 3. idle CPU ------------------------------------------------------
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
echo "2. resident memory $(mem VmRSS) MiB: $(mem RssAnon) MiB own, $(mem RssFile) MiB mapped" \
  "files (peak $(mem VmHWM) MiB; after the start-up scan $rss_after_scan)" \
  "(goal < 20 MiB: $(verdict "$rss" 20479))"
sleep 2
c0=$(ticks "$pid") n0=$(cpu_ns "$pid") w0=$(wakeups "$pid") t0=$(now_us)
sleep "$idle"
c1=$(ticks "$pid") n1=$(cpu_ns "$pid") w1=$(wakeups "$pid") t1=$(now_us)
cpu=$(awk -v n=$((n1 - n0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", n / 1e3 / t * 100 }')
echo "3. idle CPU $cpu % ($(((n1 - n0) / 1000000)) ms on the CPU, $((c1 - c0)) ticks of" \
  "1/$hz s, $((w1 - w0)) wake-ups in $(((t1 - t0) / 1000000)) s)" \
  "(goal < 0.1 %: $(awk -v c="$cpu" 'BEGIN { print (c < 0.1) ? "met" : "NOT met" }'))"

# --- 4. Stop -------------------------------------------------------------------
t=$(wall_ns "$bin" stop)
gone=yes
alive "$pid" && gone=no
echo "4. stop returned in $(ms "$t") ms, daemon gone: $gone (goal <= 1000 ms:" \
  "$(verdict "$t" 1000000000))"
