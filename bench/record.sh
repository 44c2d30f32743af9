#!/usr/bin/env bash
# Recording at scale, measured side by side in one run: A and B alternate,
# medians with min and max, ratios against the goals. Build first
# (./x test, or cmake --build build).
#
#   bench/record.sh [--before PROGRAM] [ROUNDS]
#                                     (default 10 rounds; about 4 minutes)
#
# 1. `record` of a 1 KiB edit of one document in a vault of 50, 1,000, 2,000
#    and 10,000 documents vs the bare `fossil commit` of the same edit (goal
#    <= 1.15 at each size). Beside each size, the record's own part counted
#    (build/bin/own_counts: the tarnwick process alone, its Fossil child
#    left out): its page faults and the bytes it read, for the document
#    whose hash-cache entry comes first and the one whose entry comes last,
#    the median of 3 records each; with --before, the same counted for
#    PROGRAM (another build's tarnwick, e.g. ../wt-base/build/bin/tarnwick)
#    in a vault of its own made the same way, in turn with this build's.
#    Page faults are what grows with the machine's cost of a fault; the
#    counts do not move with the machine's load, as times do. The commit alone is what recording runs for a
#    document it has recorded before: it skips `fossil add` then, so adding
#    an `add` to the bare side would flatter the ratio. The bare side is a
#    twin made like the vault: a plain repository with the vault's own
#    Fossil settings (`repo-cksum` off, which is all that `init` sets), the
#    same documents at the same paths in its checkout, the same history
#    (Fossil's empty first check-in, then one bulk check-in of all
#    documents), and it gets one check-in per edit just as the vault does.
#    So both sides run the same Fossil commit on repositories of the same
#    shape; the difference is recording's own work (start, snapshot, lock,
#    hash cache, shadow copy).
# 2. `record` of the same 1 KiB edit in two vaults that differ only in the
#    size of their hash cache: 20,000 entries (the document's own last, the
#    hardest place to find) vs the document's entry alone (goal <= 1.2).
#    Both vaults hold the same one document in the same history.
# 3. `record` of an unchanged 1 MiB file in the vault of 10,000 documents vs
#    `tarnwick --version` (goal <= 1.5), and whether Fossil ran at all.
#
# The vaults are made in bulk (bench/common.sh: one check-in of all
# documents, the hash cache and the list that recording them would leave).
set -euo pipefail

before=''
if [ "${1:-}" = --before ]; then
  before=$(realpath "${2:?--before needs a program}")
  shift 2
fi
rounds=${1:-10}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
counter="$top/build/bin/own_counts"
[ -x "$counter" ] || { echo "build first: $counter is missing" >&2; exit 1; }

echo "tarnwick recording benchmark, $rounds rounds each; $(machine_note)"
[ -z "$before" ] || echo "before: $before"

# The own part of one changed record of document $3 by the program $1 in
# the vault $2: "MINOR MAJOR BYTES" (page faults and bytes read by the
# tarnwick process itself).
own_part() {
  edit_doc "$3"
  TARNWICK_HOME="$2" TARNWICK_FOSSIL="$counter" OWN_COUNTS_FOSSIL="$(command -v fossil)" \
    "$counter" "$1" record "$3" 2>&1 >/dev/null | awk '/^minflt/ { print $2, $4, $6 }'
}
# "F faults, B kB read": the medians of 3 own parts, as own_part's arguments.
own_counts() {
  for _ in 1 2 3; do own_part "$@"; done | awk '
    { minor[NR] = $1; major[NR] = $2; bytes[NR] = $3 }
    function median(v,   a, b, c) {
      a = v[1]; b = v[2]; c = v[3]
      return (a <= b) ? ((b <= c) ? b : ((a <= c) ? c : a)) : ((a <= c) ? a : ((b <= c) ? c : b))
    }
    END { printf "%d faults (%d major), %.1f kB read", median(minor), median(major), median(bytes) / 1000 }'
}

# The vault and its bare twin of the size being measured.
vault='' docs='' twin='' key=''
tarnwick_edit() {
  edit_doc "$docs/d0.md"
  TARNWICK_HOME="$vault" wall_ns "$bin" record "$docs/d0.md"
}
bare_edit() {
  edit_doc "$twin/co/$key"
  wall_ns bare_commit "$twin/co" "$key"
}

echo "1. changed record of a 1 KiB edit vs the bare fossil commit of it"
for count in 50 1000 2000 10000; do
  vault="$work/v$count" docs="$work/docs$count" twin="$work/b$count"
  start=$(now_us)
  bulk_vault "$vault" "$docs" "$count"
  bare_twin "$twin" "$docs"
  # The same vault for the build before, made by that build, over the same
  # documents.
  [ -z "$before" ] || bin="$before" bulk_vault "$work/old$count" "$docs" "$count"
  key="${docs#/}/d0.md"
  echo "   (vault and twin of $count documents made in $((($(now_us) - start) / 1000000)) s)"
  compare "   $count documents" 1.15 tarnwick_edit bare_edit
  # Every edit must have been a real check-in on both sides.
  made=$(checkins "$vault/vault.fossil")
  bare=$(checkins "$twin/repo.fossil")
  want=$((rounds + 3)) # the empty first check-in, the bulk one, the warm-up
  [ "$made" -eq "$want" ] && [ "$bare" -eq "$want" ] ||
    echo "   ! check-ins: tarnwick $made, bare $bare, expected $want each"
  # The first entry in the cache is d0.md's, the last the last name in
  # byte order. The first record after the bulk making reads the whole cache
  # (not left by our writer): one untimed record of each side first.
  last="$docs/$(cd "$docs" && find . -maxdepth 1 -name 'd*.md' -printf '%P\n' | sort | tail -n 1)"
  for doc in "$docs/d0.md" "$last"; do
    quiet own_part "$bin" "$vault" "$doc"
    [ -z "$before" ] || quiet own_part "$before" "$work/old$count" "$doc"
  done
  for doc in "$docs/d0.md" "$last"; do
    line="   own part, ${doc##*/} (entry $([ "$doc" = "$last" ] && echo last || echo first)): $(own_counts "$bin" "$vault" "$doc")"
    [ -z "$before" ] || line="$line; before: $(own_counts "$before" "$work/old$count" "$doc")"
    echo "$line"
  done
done

# 2. Two vaults of one document; one hash cache has 19,999 entries of other
# documents in front of the document's own.
one_doc="$work/docs1"
bulk_vault "$work/c1" "$one_doc" 1
bulk_vault "$work/c20000" "$one_doc" 1
awk -v key="${work#/}/elsewhere" -v n=19999 'BEGIN {
  printf "{"
  for (i = 0; i < n; i++) {
    printf "\n  \"%s/e%05d.md\": {\n    \"size\": 1024,\n    \"mtime_s\": 1600000000,\n", key, i
    printf "    \"mtime_ns\": 0,\n    \"sha256\": \"%064d\",\n    \"head_hash\": \"%064d\",\n", i, i
    printf "    \"last_commit_unix\": 1600000000\n  },"
  }
}' >"$work/c20000/hashcache.new"
tail -c +2 "$work/c20000/hashcache.json" >>"$work/c20000/hashcache.new"
mv "$work/c20000/hashcache.new" "$work/c20000/hashcache.json"
entries() { grep -c '^  "' "$1/hashcache.json"; }
cache_edit() {
  edit_doc "$one_doc/d0.md"
  TARNWICK_HOME="$1" wall_ns "$bin" record "$one_doc/d0.md"
}
big_cache() { cache_edit "$work/c20000"; }
small_cache() { cache_edit "$work/c1"; }
compare "2. changed record, $(entries "$work/c20000") vs $(entries "$work/c1") cache entries" 1.2 \
  big_cache small_cache
made_big=$(checkins "$work/c20000/vault.fossil")
made_small=$(checkins "$work/c1/vault.fossil")
[ "$made_big" -eq $((rounds + 3)) ] && [ "$made_small" -eq $((rounds + 3)) ] ||
  echo "   ! check-ins: $made_big and $made_small, expected $((rounds + 3)) each"
[ "$(entries "$work/c20000")" -eq 20000 ] || echo "   ! the large cache lost entries"

# 3. The shortcut for an unchanged file against the bare start of the program.
big="$work/docs10000/big.md"
# The first commands end early by design once enough is written.
(set +o pipefail; head -c 800000 /dev/urandom | base64 -w 76 | head -c 1048576 >"$big")
TARNWICK_HOME="$work/v10000" quiet "$bin" record "$big"
# A Fossil that leaves a mark shows whether the shortcut ran Fossil at all.
printf '#!/bin/sh\ntouch "%s/fossil-ran"\nexec fossil "$@"\n' "$work" >"$work/marking-fossil"
chmod +x "$work/marking-fossil"
unchanged() {
  TARNWICK_HOME="$work/v10000" TARNWICK_FOSSIL="$work/marking-fossil" wall_ns "$bin" record "$big"
}
version() { wall_ns "$bin" --version; }
compare "3. unchanged record of 1 MiB, 10000 documents, vs --version" 1.5 unchanged version
ran=no
[ -e "$work/fossil-ran" ] && ran=yes
echo "   Fossil started by the unchanged record: $ran (goal: no)"
