#!/usr/bin/env bash
# Reading history, measured side by side in one run: A and B alternate,
# medians with min and max, ratios against the goals. Build first
# (./x test, or cmake --build build).
#
#   bench/history.sh [--before PROGRAM] [ROUNDS]
#                                     (default 10 rounds; about 2 minutes)
#
# In a vault of 2,000 documents x 10 versions (bench/make_vault.sh):
# 1. warm `files` vs one bare `fossil sql -R vault.fossil "select count(*)
#    from event"` (goal <= 1.2)
# 1a. with --before, another build's `tarnwick` (e.g. a worktree of the
#    commit before a change): warm `files` of this build vs the same of that
#    one, in the same vault, reading the same current cache (goal <= 1: no
#    slower than before). Both must print the same bytes and leave the cache
#    as it was; with valgrind installed, the instructions of one run of each
#    are counted too (callgrind), which the machine's load does not move.
# 1b. warm `files` vs `sqlite3 vault.fossil` reading the same rows straight
#    from the repository: each document's key, newest check-in time and
#    number of versions, in the listing's order (no goal; the cache is
#    there to beat it). The query's rows must equal the cache's.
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

before=
if [ "${1:-}" = --before ]; then
  [ $# -ge 2 ] || { echo "usage: bench/history.sh [--before PROGRAM] [ROUNDS]" >&2; exit 2; }
  before=$(realpath "$2")
  [ -x "$before" ] || { echo "not a program: $2" >&2; exit 2; }
  shift 2
fi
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

# The cache file and its companions, to show that a warm listing leaves them.
cache_state() { (cd "$TARNWICK_HOME" && sha256sum index.db && ls index.db*); }
if [ -n "$before" ]; then
  quiet "$before" files
  cache_was=$(cache_state)
  "$bin" files >"$work/files-now"
  "$before" files >"$work/files-before"
  cmp -s "$work/files-now" "$work/files-before" ||
    { echo "$before files prints other bytes than $bin files" >&2; exit 1; }
  [ "$(cache_state)" = "$cache_was" ] ||
    { echo "a warm files changed index.db: the two builds do not share the cache" >&2; exit 1; }
  files_before() { wall_ns "$before" files; }
  compare "1a. warm files vs the same on $before" 1 files files_before
  if command -v valgrind >/dev/null; then
    instructions() {
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
    }
    now_ir=$(instructions "$bin" files)
    before_ir=$(instructions "$before" files)
    echo "   instructions of one warm files (callgrind): $(awk -v n="$now_ir" 'BEGIN { printf "%.2f", n / 1e6 }')" \
      "vs $(awk -v n="$before_ir" 'BEGIN { printf "%.2f", n / 1e6 }') million: ratio $(ratio "$now_ir" "$before_ir")"
  fi
  [ "$(cache_state)" = "$cache_was" ] ||
    { echo "a warm files changed index.db during the comparison" >&2; exit 1; }
fi

# The rows `files` lists, read from the repository as the cache holds them.
repo_rows_sql="SELECT filename.name, CAST(strftime('%s', MAX(event.mtime)) AS INTEGER) AS last_epoch,
  count(*) FROM mlink JOIN filename ON filename.fnid=mlink.fnid JOIN event ON event.objid=mlink.mid
  WHERE mlink.fid>0 AND event.type='ci' GROUP BY filename.name ORDER BY last_epoch DESC, filename.name"
[ "$(sqlite3 -readonly "$TARNWICK_HOME/vault.fossil" "$repo_rows_sql")" = \
  "$(sqlite3 -readonly "$TARNWICK_HOME/index.db" "SELECT key, last_epoch, total FROM file_summary
     ORDER BY last_epoch DESC, key")" ] ||
  { echo "the repository query does not give the rows the cache holds" >&2; exit 1; }
repo_rows() { wall_ns sqlite3 -readonly "$TARNWICK_HOME/vault.fossil" "$repo_rows_sql"; }
compare "1b. warm files vs sqlite3 reading the same rows from vault.fossil" - files repo_rows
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
