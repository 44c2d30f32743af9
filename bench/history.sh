#!/usr/bin/env bash
# Reading history, measured side by side in one run (ratios, not seconds:
# the machine may be noisy). Build first (./x test or ./x run --version).
#
#   bench/history.sh [ROUNDS]
#
# In a vault of 2,000 documents x 10 versions:
# 1. warm `files` and `log ONEFILE` vs one bare `fossil sql` (the watermark
#    read nothing can avoid)
# 2. the first `files` after one new commit vs the same bare query
# 3. `diff` of two unrelated 16 MiB files of short lines, on one core
set -euo pipefail

rounds=${1:-10}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

echo "tarnwick history benchmark, $rounds rounds each"
start=$(now_ns)
TARNWICK_BIN="$bin" "$top/bench/make_vault.sh" "$work/vault" 2000 10 >/dev/null
export TARNWICK_HOME="$work/vault"
made=$(now_ns)
quiet "$bin" files
built=$(now_ns)
echo "   vault of 2000 x 10 made in $(((made - start) / 1000000)) ms;" \
  "first listing (cache built, line counts included) $(((built - made) / 1000000)) ms"

bare_query() { (cd "$TARNWICK_HOME/checkout" && fossil sql "select count(*) from event" >/dev/null); }
one_file="$TARNWICK_HOME/docs/d1234.md"
t_bare=$(time_loop bare_query)
t_files=$(time_loop quiet "$bin" files)
t_log=$(time_loop quiet "$bin" log "$one_file")
echo "1. warm files $(per_run_ms "$t_files") ms, log ONEFILE $(per_run_ms "$t_log") ms vs bare" \
  "fossil sql $(per_run_ms "$t_bare") ms: ratios $(ratio "$t_files" "$t_bare")" \
  "and $(ratio "$t_log" "$t_bare") (goal <= 2)"

counter=0
commit_then_files() {
  counter=$((counter + 1))
  printf 'edit %d\n' "$counter" >>"$one_file"
  quiet "$bin" record "$one_file"
  local start end
  start=$(now_ns)
  quiet "$bin" files
  end=$(now_ns)
  echo $((end - start)) >>"$work/after-commit"
}
for ((i = 0; i < rounds; i++)); do commit_then_files; done
t_after=$(awk '{ s += $1 } END { print s }' "$work/after-commit")
echo "2. first files after one new commit $(per_run_ms "$t_after") ms vs bare fossil sql" \
  "$(per_run_ms "$t_bare") ms: ratio $(ratio "$t_after" "$t_bare") (goal <= 5)"

# Two unrelated files of short lines, each just under 16 MiB.
make_lines() {
  # The first command ends early by design once enough is written.
  (set +o pipefail; head -c 24000000 /dev/urandom | base64 -w 0 | fold -w "$1" | head -c 16700000)
}
make_lines 7 >"$work/big.txt"
quiet "$bin" record "$work/big.txt"
make_lines 5 >"$work/big.txt"
start=$(now_ns)
taskset -c 0 "$bin" diff "$work/big.txt" >/dev/null
end=$(now_ns)
echo "3. diff of two unrelated 16 MiB files on one core:" \
  "$(awk -v t=$((end - start)) 'BEGIN { printf "%.2f", t / 1e9 }') s (goal < 3 s)"
