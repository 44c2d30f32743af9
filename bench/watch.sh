#!/usr/bin/env bash
# `watch` of a folder of new files vs what it replaces, measured side by side
# in one run. Build first (./x test, or cmake --build build).
#
#   bench/watch.sh [ROUNDS] [BIG_ROUNDS] [COUNT] [BIG_COUNT]
#     (default 3 rounds of 2000 files, 3 rounds of 200 files into 10000
#     documents, then 1 round of 10000 files: long, see below; a COUNT of 0
#     skips that size)
#
# A: `tarnwick watch DIR` of COUNT new 1 KiB documents in a fresh vault:
# registered, then one version of each, every one its own check-in.
# B: what that replaces, done by hand: for each file a bare `fossil add` +
# `fossil commit` of that file alone, in a fresh plain checkout with the
# vault's own Fossil settings (`repo-cksum` off), the files at the same paths
# as the vault's shadow copies. Both sides grow a checkout from 0 to COUNT
# files one check-in at a time, so both pay Fossil's per-commit cost, which
# grows with the checkout; the difference is the recorder's own work (the
# walk, the registry, the snapshot and hash, the lock, the shadow copy and
# the hash cache, which a batch writes once at its end and every few seconds
# while it runs). Goal: A/B <= 1.2 at both sizes.
#
# A and B alternate (A, B, A, B, ...) after a warm-up of 50 files each, and
# each size prints both medians with min and max and the ratio of the
# medians. A round of 2,000 files takes minutes per side; one of 10,000 about
# half an hour per side on a quiet machine, hence one round there by default
# (0 skips it). In between, the cost per file at the large size in rounds
# that take minutes: 200 new files watched into a vault that holds BIG_COUNT
# documents already (made in bulk, with their hash cache and registry) vs
# the same 200 bare add + commit in its twin holding the same documents.
set -euo pipefail

rounds=${1:-3}
big_rounds=${2:-1}
count=${3:-2000}
big_count=${4:-10000}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

echo "tarnwick watch benchmark: watch of N new files vs N bare fossil add + commit," \
  "one check-in per file on both sides; $(machine_note)"

# A: the whole command in a fresh vault, its report kept in $work/watch.out.
run_watch() {
  local docs=$1 vault=$work/vault
  rm -rf "$vault"
  TARNWICK_HOME="$vault" "$bin" init >/dev/null
  local t0 t1
  t0=$EPOCHREALTIME
  TARNWICK_HOME="$vault" "$bin" watch "$docs" >"$work/watch.out" 2>"$work/watch.err"
  t1=$EPOCHREALTIME
  echo $(((${t1/./} - ${t0/./}) * 1000))
  made=$(checkins "$vault/vault.fossil")
}

# B: the same files at the same paths in a fresh bare twin, one check-in each.
run_bare() {
  local docs=$1 twin=$work/twin
  rm -rf "$twin"
  bare_twin "$twin" >/dev/null
  local key_dir="${docs#/}"
  mkdir -p "$twin/co/$key_dir"
  cp -p "$docs"/*.md "$twin/co/$key_dir/"
  local t0 t1 f
  t0=$EPOCHREALTIME
  for f in "$twin/co/$key_dir"/*.md; do bare_record "$twin/co" "$key_dir/${f##*/}"; done
  t1=$EPOCHREALTIME
  echo $(((${t1/./} - ${t0/./}) * 1000))
  bare=$(checkins "$twin/repo.fossil")
}

# One size: $1 files, $2 rounds.
measure() {
  local n=$1 r=$2 i
  [ "$r" -gt 0 ] || return 0
  local docs="$work/notes-$n"
  write_docs "$docs" "$n"
  : >"$work/a"
  : >"$work/b"
  for ((i = 0; i < r; i++)); do
    run_watch "$docs" >>"$work/a"
    run_bare "$docs" >>"$work/b"
    # And the empty first check-in of each repository.
    [ "$made" -eq $((n + 1)) ] && [ "$bare" -eq $((n + 1)) ] ||
      echo "   ! round $((i + 1)): check-ins: tarnwick $made, bare $bare, expected $((n + 1)) each"
  done
  local a b ratio_ab
  a=$(stats "$work/a" raw)
  b=$(stats "$work/b" raw)
  ratio_ab=$(ratio "$a" "$b")
  echo "watch of $n new files vs $n bare add + commit: $(secs "$a") s ($(secs "$(sort -n "$work/a" | head -1)")-$(secs "$(sort -n "$work/a" | tail -1)"))" \
    "vs $(secs "$b") s ($(secs "$(sort -n "$work/b" | head -1)")-$(secs "$(sort -n "$work/b" | tail -1)")):" \
    "ratio $ratio_ab (goal <= 1.2: $(verdict "$ratio_ab" 1.2); $r rounds)"
  echo "   watch said: $(head -n 1 "$work/watch.out")"
  if [ -s "$work/watch.err" ]; then
    echo "   watch wrote on stderr (not a terminal): $(head -c 300 "$work/watch.err")"
  fi
  rm -rf "$docs" "$work/vault" "$work/twin"
}

# Warm-up: the programs and libraries in the page cache on both sides.
warm="$work/notes-warm"
write_docs "$warm" 50
run_watch "$warm" >/dev/null
run_bare "$warm" >/dev/null
rm -rf "$warm"

# The same comparison for $1 new files in $2 rounds, into a vault and a twin
# that hold $big_count documents already; both restored from a copy made in
# place before every round (a checkout names its repository by its path).
measure_into_large() {
  local n=$1 r=$2 i
  [ "$r" -gt 0 ] && [ "$n" -gt 0 ] || return 0
  local base="$work/base-docs" docs="$work/new-docs"
  rm -rf "$work/vault" "$work/twin"
  bulk_vault "$work/vault" "$base" "$big_count"
  bare_twin "$work/twin" "$base" >/dev/null
  cp -a "$work/vault" "$work/vault.pristine"
  cp -a "$work/twin" "$work/twin.pristine"
  write_docs "$docs" "$n"
  local key_dir="${docs#/}"
  : >"$work/a"
  : >"$work/b"
  for ((i = 0; i < r; i++)); do
    rm -rf "$work/vault" && cp -a "$work/vault.pristine" "$work/vault"
    local t0 t1 f
    t0=$EPOCHREALTIME
    TARNWICK_HOME="$work/vault" "$bin" watch "$docs" >"$work/watch.out" 2>"$work/watch.err"
    t1=$EPOCHREALTIME
    echo $(((${t1/./} - ${t0/./}) * 1000)) >>"$work/a"
    made=$(checkins "$work/vault/vault.fossil")

    rm -rf "$work/twin" && cp -a "$work/twin.pristine" "$work/twin"
    mkdir -p "$work/twin/co/$key_dir"
    cp -p "$docs"/*.md "$work/twin/co/$key_dir/"
    t0=$EPOCHREALTIME
    for f in "$work/twin/co/$key_dir"/*.md; do bare_record "$work/twin/co" "$key_dir/${f##*/}"; done
    t1=$EPOCHREALTIME
    echo $(((${t1/./} - ${t0/./}) * 1000)) >>"$work/b"
    bare=$(checkins "$work/twin/repo.fossil")
    # The empty first check-in and the bulk one come first.
    [ "$made" -eq $((n + 2)) ] && [ "$bare" -eq $((n + 2)) ] ||
      echo "   ! round $((i + 1)): check-ins: tarnwick $made, bare $bare, expected $((n + 2)) each"
  done
  local a b ratio_ab
  a=$(stats "$work/a" raw)
  b=$(stats "$work/b" raw)
  ratio_ab=$(ratio "$a" "$b")
  echo "watch of $n new files into $big_count documents vs $n bare add + commit in the twin:" \
    "$(secs "$a") s ($(secs "$(sort -n "$work/a" | head -1)")-$(secs "$(sort -n "$work/a" | tail -1)"))" \
    "vs $(secs "$b") s ($(secs "$(sort -n "$work/b" | head -1)")-$(secs "$(sort -n "$work/b" | tail -1)")):" \
    "ratio $ratio_ab (goal <= 1.2: $(verdict "$ratio_ab" 1.2); $r rounds)"
  echo "   watch said: $(head -n 1 "$work/watch.out")"
  rm -rf "$base" "$docs" "$work/vault" "$work/twin" "$work/vault.pristine" "$work/twin.pristine"
}

if [ "$count" -gt 0 ]; then measure "$count" "$rounds"; fi
measure_into_large 200 "$rounds"
if [ "$big_count" -gt 0 ]; then measure "$big_count" "$big_rounds"; fi
