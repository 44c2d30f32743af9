#!/usr/bin/env bash
# Reading history, measured side by side in one run: A and B alternate,
# medians with min and max, ratios against the goals. Build first
# (./x test, or cmake --build build).
#
#   bench/history.sh [ROUNDS]         (default 10 rounds; about 1 minute)
#
# In a vault of 2,000 documents x 10 versions (bench/make_vault.sh), each
# against one bare `fossil sql -R vault.fossil "select count(*) from event"`:
# 1. warm `files` (goal <= 1.2)
# 2. warm `log ONEFILE` (goal <= 1.2)
# 3. the first `files` after one new commit (goal <= 3)
# 4. `diff` of two unrelated 16 MiB files of short lines, on one core, once
#    (goal < 3 s)
set -euo pipefail

rounds=${1:-10}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

echo "tarnwick history benchmark, $rounds rounds each; $(machine_note)"
start=$(now_us)
TARNWICK_BIN="$bin" "$top/bench/make_vault.sh" "$work/vault" 2000 10 >/dev/null
export TARNWICK_HOME="$work/vault"
made=$(now_us)
quiet "$bin" files
built=$(now_us)
echo "   vault of 2000 x 10 made in $(((made - start) / 1000)) ms;" \
  "first listing (cache built, line counts included) $(((built - made) / 1000)) ms"

bare_query() { wall_ns fossil sql -R "$TARNWICK_HOME/vault.fossil" "select count(*) from event"; }
one_file="$work/vault-docs/d1234.md"
files() { wall_ns "$bin" files; }
log_one() { wall_ns "$bin" log "$one_file"; }
compare "1. warm files vs bare fossil sql" 1.2 files bare_query
compare "2. warm log ONEFILE vs bare fossil sql" 1.2 log_one bare_query

counter=0
commit_then_files() {
  counter=$((counter + 1))
  printf 'edit %d\n' "$counter" >>"$one_file"
  quiet "$bin" record "$one_file"
  wall_ns "$bin" files
}
compare "3. first files after one new commit vs bare fossil sql" 3 commit_then_files bare_query

# Two unrelated files of short lines, each just under 16 MiB.
make_lines() {
  # The first command ends early by design once enough is written.
  (set +o pipefail; head -c 24000000 /dev/urandom | base64 -w 0 | fold -w "$1" | head -c 16700000)
}
make_lines 7 >"$work/big.txt"
quiet "$bin" record "$work/big.txt"
make_lines 5 >"$work/big.txt"
t=$(wall_ns taskset -c 0 "$bin" diff "$work/big.txt")
echo "4. diff of two unrelated 16 MiB files on one core: $(secs "$t") s" \
  "(goal < 3 s: $(verdict "$(secs "$t")" 3); one run)"
