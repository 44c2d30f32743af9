#!/usr/bin/env bash
# `watch` of a folder of new files, measured side by side in one run. Build
# first (./x test, or cmake --build build).
#
#   bench/watch.sh [COUNT]            (default 2000 files: long, see below)
#
# `tarnwick watch DIR` of COUNT new 1 KiB documents in a fresh vault (one
# version of each, every one its own check-in) vs the bare sequence of COUNT
# `fossil add` + `fossil commit`, one per file, in a plain checkout with the
# vault's own Fossil settings, the files at the same paths (goal <= 1.2).
#
# Both sides grow a checkout from 0 to COUNT files one check-in at a time,
# which takes minutes at 2,000 files; each side runs once (not in rounds),
# A then B. A smaller COUNT gives a quick look and says so.
set -euo pipefail

count=${1:-2000}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

note=""
[ "$count" -eq 2000 ] || note=" (the goal is set at 2000 files; this run uses $count)"
echo "tarnwick watch benchmark, $count new files, one run each$note; $(machine_note)"

docs="$work/notes"
write_docs "$docs" "$count"
export TARNWICK_HOME="$work/vault"
quiet "$bin" init

# A: the whole command, its own report kept.
t0=$EPOCHREALTIME
"$bin" watch "$docs" >"$work/watch.out" 2>"$work/watch.err"
t1=$EPOCHREALTIME
t_watch=$(((${t1/./} - ${t0/./}) * 1000))

# B: the same files at the same paths in a plain checkout, one check-in each.
twin="$work/twin"
bare_twin "$twin"
key_dir="${docs#/}"
mkdir -p "$twin/co/$key_dir"
cp -p "$docs"/*.md "$twin/co/$key_dir/"
bare_all() {
  local f
  for f in "$twin/co/$key_dir"/*.md; do bare_record "$twin/co" "$key_dir/${f##*/}"; done
}
t_bare=$(wall_ns bare_all)

echo "1. watch of $count new files vs $count bare fossil add + commit:" \
  "$(secs "$t_watch") s vs $(secs "$t_bare") s: ratio $(ratio "$t_watch" "$t_bare")" \
  "(goal <= 1.2: $(verdict "$(ratio "$t_watch" "$t_bare")" 1.2); one run each)"
echo "   watch said: $(head -n 1 "$work/watch.out")"
[ -s "$work/watch.err" ] && echo "   watch wrote on stderr (not a terminal): $(head -c 300 "$work/watch.err")"
made=$(checkins "$TARNWICK_HOME/vault.fossil")
bare=$(checkins "$twin/repo.fossil")
want=$((count + 1)) # and the empty first check-in
[ "$made" -eq "$want" ] && [ "$bare" -eq "$want" ] ||
  echo "   ! check-ins: tarnwick $made, bare $bare, expected $want each"
