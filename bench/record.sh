#!/usr/bin/env bash
# Recording at scale, measured side by side in one run: A and B alternate,
# medians with min and max, ratios against the goals. Build first
# (./x test, or cmake --build build).
#
#   bench/record.sh [ROUNDS]          (default 10 rounds; about 2 minutes)
#
# 1. `record` of a 1 KiB edit of one document in a vault of 50, 2,000 and
#    10,000 documents vs the bare `fossil add` + `fossil commit` of the same
#    edit in a plain checkout of the same files with the vault's own Fossil
#    settings (goal <= 1.15 at each size)
# 2. `record` of an unchanged 1 MiB file in the vault of 10,000 documents vs
#    `tarnwick --version` (goal <= 1.5), and whether Fossil ran at all
#
# The vaults are made in bulk (bench/common.sh: one check-in of all
# documents, the hash cache and the list that recording them would leave).
set -euo pipefail

rounds=${1:-10}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

echo "tarnwick recording benchmark, $rounds rounds each; $(machine_note)"

# The vault and its bare twin of the size being measured.
vault='' docs='' twin='' key=''
tarnwick_edit() {
  edit_doc "$docs/d0.md"
  TARNWICK_HOME="$vault" wall_ns "$bin" record "$docs/d0.md"
}
bare_edit() {
  edit_doc "$twin/co/$key"
  wall_ns bare_record "$twin/co" "$key"
}

echo "1. changed record of a 1 KiB edit vs bare fossil add + commit of it"
for count in 50 2000 10000; do
  vault="$work/v$count" docs="$work/docs$count" twin="$work/b$count"
  start=$(now_us)
  bulk_vault "$vault" "$docs" "$count"
  bare_twin "$twin" "$docs"
  key="${docs#/}/d0.md"
  echo "   (vault and twin of $count documents made in $((($(now_us) - start) / 1000000)) s)"
  compare "   $count documents" 1.15 tarnwick_edit bare_edit
  # Every edit must have been a real check-in on both sides.
  made=$(checkins "$vault/vault.fossil")
  bare=$(checkins "$twin/repo.fossil")
  want=$((rounds + 3)) # the empty first check-in, the bulk one, the warm-up
  [ "$made" -eq "$want" ] && [ "$bare" -eq "$want" ] ||
    echo "   ! check-ins: tarnwick $made, bare $bare, expected $want each"
done

# 2. The shortcut for an unchanged file against the bare start of the program.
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
compare "2. unchanged record of 1 MiB, 10000 documents, vs --version" 1.5 unchanged version
ran=no
[ -e "$work/fossil-ran" ] && ran=yes
echo "   Fossil started by the unchanged record: $ran (goal: no)"
