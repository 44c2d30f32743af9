#!/usr/bin/env bash
# The catch-up scan at scale, measured side by side in one run: A and B
# alternate, medians with min and max, the ratio against the goal. Build
# first (./x test, or cmake --build build).
#
#   bench/scan.sh [ROUNDS] [DOCS]     (defaults 10 and 10000; about 1 minute)
#
# `tarnwick scan` of DOCS registered, unchanged documents (a vault made in
# bulk: bench/common.sh) vs one `find DIR -type f -printf '%s %T@\n'` over
# them (goal <= 10). The first scan's counters are checked (every document
# unchanged), and a marking Fossil tells whether any scan started Fossil.
set -euo pipefail

rounds=${1:-10}
count=${2:-10000}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

echo "tarnwick scan benchmark, $rounds rounds each, $count documents; $(machine_note)"
export TARNWICK_HOME="$work/vault"
docs="$work/docs"
start=$(now_us)
bulk_vault "$TARNWICK_HOME" "$docs" "$count"
echo "   (vault made in $((($(now_us) - start) / 1000000)) s)"

# Fossil has nothing to do for unchanged files: a marking Fossil shows
# whether a scan started it anyway.
printf '#!/bin/sh\ntouch "%s/fossil-ran"\nexec fossil "$@"\n' "$work" >"$work/marking-fossil"
chmod +x "$work/marking-fossil"
export TARNWICK_FOSSIL="$work/marking-fossil"

summary=$("$bin" scan | tail -n 1)
want="扫描完成:补录 0 无变化 $count 缺失待确认 0 确认删除 0 复活 0 错误 0"
[ "$summary" = "$want" ] || echo "   ! first scan: $summary (expected: $want)"
registry_before=$(stat -c %Y.%y "$TARNWICK_HOME/registry.json")

scan() { wall_ns "$bin" scan; }
find_all() { wall_ns find "$docs" -type f -printf '%s %T@\n'; }
compare "1. scan of $count unchanged registered files vs find over them" 10 scan find_all

ran=no
[ -e "$work/fossil-ran" ] && ran=yes
rewritten=no
[ "$(stat -c %Y.%y "$TARNWICK_HOME/registry.json")" = "$registry_before" ] || rewritten=yes
echo "   Fossil started by a scan: $ran; registry.json rewritten by a scan: $rewritten (goal: no, no)"
