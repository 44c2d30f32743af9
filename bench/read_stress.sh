#!/usr/bin/env bash
# Readers while writers commit: counts, not times. Build first (./x test, or
# cmake --build build).
#
#   bench/read_stress.sh [READER_RUNS] [WRITERS] [READERS] [BIG_MIB]
#                        (default 20000 16 8 14; an hour or more; Ctrl-C
#                        ends it early with the report so far)
#
# WRITERS processes record their own document over and over, the first one a
# document of BIG_MIB MiB; meanwhile READERS processes run `show --at head`,
# `diff`, `blame` and `log` of those documents (and the vault's `log`) in
# turn until READER_RUNS reader runs are done. A reader run that fails is a
# fault: a vault that is only busy must be waited for, never reported. At
# the end the writers stop and Fossil's `test-integrity` checks the
# repository. Prints the reader runs and failures per command, every
# distinct failure message with its count, the writers' recordings and
# failures, and test-integrity's verdict.
set -euo pipefail

runs=${1:-20000}
writers=${2:-16}
readers=${3:-8}
big_mib=${4:-14}
rounds=0 # common.sh's timing runner is not used here
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

echo "tarnwick read stress: $writers writers (one of $big_mib MiB), $readers readers," \
  "$runs reader runs; $(machine_note)"
export TARNWICK_HOME="$work/vault"
quiet "$bin" init
docs="$work/docs"
mkdir -p "$docs" "$work/log"
for ((r = 0; r < readers; r++)); do : >"$work/log/r$r.runs"; done
for ((w = 0; w < writers; w++)); do : >"$work/log/w$w.runs"; done

# Writer 0's document: lines of text, BIG_MIB MiB in all.
awk -v mib="$big_mib" 'BEGIN {
  line = "A line of the large document, long enough to look like a paragraph of text."
  for (n = 0; n * (length(line) + 12) < mib * 1048576; n++) printf "%010d %s\n", n, line
}' >"$docs/doc0.md"
for ((w = 1; w < writers; w++)); do
  printf '# document %d\n\nfirst text\n' "$w" >"$docs/doc$w.md"
done
for ((w = 0; w < writers; w++)); do quiet "$bin" record "$docs/doc$w.md"; done

# One writer: a new content, then `record`, until told to stop. The large
# document changes 14 bytes in place, so its size and line count stay.
writer() {
  local w=$1 doc="$docs/doc$1.md" n=0 size
  size=$(stat -c %s "$doc")
  while [ ! -e "$work/stop" ]; do
    n=$((n + 1))
    if [ "$w" -eq 0 ]; then
      printf 'round %08d' "$n" |
        dd of="$doc" bs=1 seek=$(((n * 7919 * 1031) % (size - 100))) conv=notrunc status=none
    else
      printf '# document %d\n\nround %d\n%s\n' "$w" "$n" "$(seq -s ' ' "$((n % 50))")" >"$doc"
    fi
    if "$bin" record "$doc" >/dev/null 2>"$work/log/w$w.err"; then
      echo ok >>"$work/log/w$w.runs"
    else
      echo fail >>"$work/log/w$w.runs"
      sed "s/^/writer $w: /" "$work/log/w$w.err" >>"$work/log/writer-failures"
    fi
  done
}

# One reader: the commands in turn over the documents, one line per run.
reader() {
  local r=$1 i=0 w doc cmd
  while [ ! -e "$work/stop" ]; do
    w=$(((r + i) % writers))
    doc="$docs/doc$w.md"
    case $((i % 5)) in
      0) cmd=(show "$doc" --at head) ;;
      1) cmd=(diff "$doc") ;;
      2) cmd=(blame "$doc") ;;
      3) cmd=(log "$doc") ;;
      4) cmd=(log) ;;
    esac
    # Blame of the large document walks all its versions: minutes, not a run.
    [ "$w" -eq 0 ] && [ "${cmd[0]}" = blame ] && cmd=(log "$doc")
    if "$bin" "${cmd[@]}" >/dev/null 2>"$work/log/r$r.err"; then
      echo "${cmd[0]} ok" >>"$work/log/r$r.runs"
    else
      echo "${cmd[0]} fail" >>"$work/log/r$r.runs"
      sed "s|^|${cmd[0]}: |" "$work/log/r$r.err" >>"$work/log/reader-failures"
    fi
    i=$((i + 1))
  done
}

start=$(now_us)
pids=()
for ((w = 0; w < writers; w++)); do
  writer "$w" &
  pids+=($!)
done
for ((r = 0; r < readers; r++)); do
  reader "$r" &
  pids+=($!)
done
# shellcheck disable=SC2016 # expanded when the exit steps run
at_exit 'touch "$work/stop"; wait'

# Ctrl-C or a TERM ends the run early, with the report of what was done.
stopped=''
trap 'stopped=" (stopped early)"' INT TERM
done_runs=0
while [ "$done_runs" -lt "$runs" ] && [ -z "$stopped" ]; do
  sleep 5
  done_runs=$(cat "$work"/log/r*.runs | wc -l)
  echo "   $done_runs reader runs after $((($(now_us) - start) / 1000000)) s" >&2
done
touch "$work/stop"
for pid in "${pids[@]}"; do wait "$pid"; done
elapsed=$((($(now_us) - start) / 1000000))

cat "$work"/log/r*.runs >"$work/reader-runs"
cat "$work"/log/w*.runs >"$work/writer-runs"
reader_fail=$(grep -c ' fail$' "$work/reader-runs" || true)
echo "reader runs: $(wc -l <"$work/reader-runs"), failed: $reader_fail ($elapsed s)$stopped"
for cmd in show diff blame log; do
  echo "   $cmd: $(grep -c "^$cmd " "$work/reader-runs" || true) runs," \
    "$(grep -c "^$cmd fail$" "$work/reader-runs" || true) failed"
done
if [ -s "$work/log/reader-failures" ]; then
  echo "reader failure messages (count, message):"
  sed -E 's/[0-9a-f]{16,}/<id>/g' "$work/log/reader-failures" | sort | uniq -c | sort -rn
fi
echo "writer recordings: $(wc -l <"$work/writer-runs")," \
  "failed: $(grep -c '^fail$' "$work/writer-runs" || true)"
if [ -s "$work/log/writer-failures" ]; then
  echo "writer failure messages (count, message):"
  sed -E 's/[0-9a-f]{16,}/<id>/g' "$work/log/writer-failures" | sort | uniq -c | sort -rn
fi
echo "check-ins: $(checkins "$TARNWICK_HOME/vault.fossil")"
verdict=FAILED
if integrity=$(cd "$TARNWICK_HOME/checkout" && fossil test-integrity 2>&1) &&
  [[ $integrity == *" 0 errors"* && $integrity == *"integrity-check: ok"* ]]; then
  verdict=passed
fi
# Its progress counter shares the line with the verdict.
echo "fossil test-integrity: $verdict:" \
  "$(echo "$integrity" | grep -oE '[0-9]+ non-phantom.*|integrity-check: .*' | tr '\n' ' ')"
[ "$reader_fail" -eq 0 ] && [ "$verdict" = passed ]
