#!/usr/bin/env bash
# The idle daemon of this build against the idle daemon of another build
# (PROGRAM, its `tarnwick`, e.g. a worktree of the commit before a change),
# side by side in one run. Build first (./x test, or cmake --build build).
#
#   bench/daemon_idle.sh --before PROGRAM [ROUNDS] [IDLE_SECONDS] [DOCS]
#                                  (defaults 5, 30, 1000; about 8 minutes)
#
# One vault of DOCS registered documents made in bulk (bench/common.sh),
# served in turn by a daemon of each build (A: this build, B: PROGRAM),
# started with that build's `start` and ended with its `stop`: the same data
# folder, the same documents and watches, so only the daemon differs. Each
# round waits for the start-up catch-up scan to end and two seconds more,
# then counts over IDLE_SECONDS, summed over the daemon's threads:
# - wake-ups: voluntary context switches (/proc/PID/task/*/status), per
#   second;
# - CPU: time on the CPU (/proc/PID/task/*/schedstat, exact), as a share of
#   one core, and utime + stime (/proc/PID/stat, in clock ticks).
# An untimed warm-up round of each comes first; then A, B, A, B, ... and
# each line gives both medians with min and max and the ratio A / B. The
# goal for the CPU at rest is under 0.1 % of a core.
set -euo pipefail

usage="usage: bench/daemon_idle.sh --before PROGRAM [ROUNDS] [IDLE_SECONDS] [DOCS]"
if [ "${1:-}" != --before ] || [ $# -lt 2 ]; then
  echo "$usage" >&2
  exit 2
fi
before=$2
rounds=${3:-5}
idle=${4:-30}
count=${5:-1000}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
before=$(realpath "$before")
[ -x "$before" ] || { echo "not a program: $before" >&2; exit 1; }

echo "tarnwick idle daemon, this build (A) vs $before (B), $rounds rounds of $idle s," \
  "$count documents; $(machine_note)"
export TARNWICK_HOME="$work/vault"
start=$(now_us)
bulk_vault "$TARNWICK_HOME" "$work/docs" "$count"
echo "   (vault made in $((($(now_us) - start) / 1000000)) s)"
log="$TARNWICK_HOME/daemon.log"

# A process that ended but was never reaped counts as ended.
alive() { [ -e "/proc/$1/stat" ] && [ "$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat")" != Z ]; }
wakeups() { cat "/proc/$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }
cpu_ns() { cat "/proc/$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
threads() { find "/proc/$1/task" -mindepth 1 -maxdepth 1 | wc -l; }
# Catch-up scans logged so far (none before the first start).
scans() {
  local n
  n=$(grep -c "补录扫描" "$log" 2>/dev/null) || true
  echo "${n:-0}"
}

# One idle daemon of program $1: "WAKEUPS_PER_S CPU_PERCENT TICKS THREADS".
idle_daemon() {
  local program=$1 done_before pid w0 n0 c0 t0 w1 n1 c1 t1
  done_before=$(scans)
  quiet "$program" start
  pid=$(cat "$TARNWICK_HOME/daemon.pid")
  at_exit "alive $pid && kill $pid"
  until [ "$(scans)" -gt "$done_before" ]; do
    alive "$pid" || { echo "   ! the daemon of $program ended: $(tail -n 3 "$log")" >&2; exit 1; }
    sleep 0.05
  done
  sleep 2
  w0=$(wakeups "$pid") n0=$(cpu_ns "$pid") c0=$(ticks "$pid") t0=$(now_us)
  sleep "$idle"
  w1=$(wakeups "$pid") n1=$(cpu_ns "$pid") c1=$(ticks "$pid") t1=$(now_us)
  local n
  n=$(threads "$pid")
  quiet "$program" stop
  awk -v w=$((w1 - w0)) -v n=$((n1 - n0)) -v c=$((c1 - c0)) -v t=$((t1 - t0)) -v k="$n" \
    'BEGIN { printf "%.3f %.4f %d %d\n", w / (t / 1e6), n / 1e3 / t * 100, c, k }'
}

# "median (min-max)" of column $2 of file $1, with $3 decimals.
column_stats() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk -v d="$3" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.*f (%.*f-%.*f)", d, m, d, v[1], d, v[NR]
  }'
}
column_median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

idle_a() { idle_daemon "$bin"; }
idle_b() { idle_daemon "$before"; }
alternate idle_a idle_b

a_w=$(column_median "$work/a" 1) b_w=$(column_median "$work/b" 1)
a_c=$(column_median "$work/a" 2) b_c=$(column_median "$work/b" 2)
echo "1. wake-ups per second at rest: $(column_stats "$work/a" 1 2) vs" \
  "$(column_stats "$work/b" 1 2): ratio $(ratio "$a_w" "$b_w") ($rounds rounds of $idle s;" \
  "threads $(column_median "$work/a" 4) vs $(column_median "$work/b" 4))"
echo "2. CPU at rest, % of one core: $(column_stats "$work/a" 2 4) vs" \
  "$(column_stats "$work/b" 2 4): ratio $(ratio "$a_c" "$b_c"); utime + stime" \
  "$(column_stats "$work/a" 3 0) vs $(column_stats "$work/b" 3 0) ticks of 1/$(getconf CLK_TCK) s" \
  "(goal < 0.1 %: A $(awk -v c="$a_c" 'BEGIN { print (c < 0.1) ? "met" : "NOT met" }'))"
