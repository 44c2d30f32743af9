#!/usr/bin/env bash
# Reading history, measured side by side in one run: A and B alternate,
# medians with min and max, ratios against the goals. Build first
# (./x test, or cmake --build build).
#
#   bench/history.sh [ROUNDS]         (default 10 rounds; about 2 minutes)
#
# In a vault of 2,000 documents x 10 versions (bench/make_vault.sh):
# 1. warm `files` vs one bare `fossil sql -R vault.fossil "select count(*)
#    from event"` (goal <= 1.2)
# 2. warm `log ONEFILE` vs `sqlite3 index.db` reading the same rows: the
#    versions of that document, with the columns the listing shows, in its
#    order (goal <= 1.2). Like against like: both are a fresh process that
#    opens the same cache file, reads the same rows and prints them; the
#    listing also makes sure the cache is current and formats the lines.
# 3. the first `log ONEFILE` after a commit of that document vs the same
#    `sqlite3` query (goal <= 3): the commit (`tarnwick record`, untimed)
#    leaves the cache stale, so the listing brings it up to date, the new
#    version's line counts included, before it reads. The report says
#    whether any of these listings ran Fossil (the recorder leaves the line
#    counts for them, so none should).
# 4. the first `files` after one new commit vs the bare fossil sql (goal <= 3)
# 5. `diff` of two unrelated 16 MiB files of short lines, on one core, once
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
one_key="${one_file#/}"
# The rows `log ONEFILE` shows, as the listing reads them from the cache.
same_rows_sql="SELECT uuid, epoch, name, hidden, comment, COALESCE(added,0), COALESCE(removed,0)
  FROM versions WHERE key='$one_key' ORDER BY mtime DESC, mid DESC"
same_rows() { wall_ns sqlite3 "$TARNWICK_HOME/index.db" "$same_rows_sql"; }
[ "$(sqlite3 "$TARNWICK_HOME/index.db" "$same_rows_sql" | grep -c '^[0-9a-f]\{64\}|')" -eq 10 ] ||
  { echo "the same-rows query does not find the 10 versions of $one_key" >&2; exit 1; }

files() { wall_ns "$bin" files; }
log_one() { wall_ns "$bin" log "$one_file"; }
compare "1. warm files vs bare fossil sql" 1.2 files bare_query
compare "2. warm log ONEFILE vs sqlite3 reading the same rows" 1.2 log_one same_rows

# Every Fossil run of the listings below is logged, then made by the real one.
printf '#!/bin/sh\necho "$*" >>"%s"\nexec fossil "$@"\n' "$work/fossil-runs" >"$work/fossil-logged"
chmod +x "$work/fossil-logged"
counter=0
commit_doc() {
  counter=$((counter + 1))
  printf 'edit %d\n' "$counter" >>"$one_file"
  quiet "$bin" record "$one_file"
}
# The vault was made without a hash cache: the first recording of the
# document has nothing to count against. It is made before the timing.
commit_doc
quiet "$bin" log "$one_file"
commit_then_log() {
  commit_doc
  TARNWICK_FOSSIL="$work/fossil-logged" wall_ns "$bin" log "$one_file"
}
compare "3. first log ONEFILE after a commit vs sqlite3 reading the same rows" 3 \
  commit_then_log same_rows
touch "$work/fossil-runs"
echo "   Fossil runs during those $((rounds + 1)) listings: $(wc -l <"$work/fossil-runs")"

commit_then_files() {
  commit_doc
  wall_ns "$bin" files
}
compare "4. first files after one new commit vs bare fossil sql" 3 commit_then_files bare_query

# Two unrelated files of short lines, each just under 16 MiB.
make_lines() {
  # The first command ends early by design once enough is written.
  (set +o pipefail; head -c 24000000 /dev/urandom | base64 -w 0 | fold -w "$1" | head -c 16700000)
}
make_lines 7 >"$work/big.txt"
quiet "$bin" record "$work/big.txt"
make_lines 5 >"$work/big.txt"
t=$(wall_ns taskset -c 0 "$bin" diff "$work/big.txt")
echo "5. diff of two unrelated 16 MiB files on one core: $(secs "$t") s" \
  "(goal < 3 s: $(verdict "$(secs "$t")" 3); one run)"
