#!/usr/bin/env bash
# The start of the command-line program, measured side by side in one run:
# `tarnwick --version` vs `sqlite3 -version`, A and B alternating, medians
# with min and max. Both are small C/C++ programs that print one line and
# end, so the ratio is what it costs to load and start ours: the shared
# libraries the loader maps and relocates, and what runs before main.
# Beside the times: the shared libraries each one loads (ldd) and the page
# faults of one run (perf stat, when perf is installed; it is only a
# measuring tool, not a dependency).
#
#   bench/startup.sh [ROUNDS]          (default 200 rounds; seconds)
set -euo pipefail

rounds=${1:-200}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (./x installs it)" >&2; exit 1; }
sqlite=$(command -v sqlite3)

echo "tarnwick start-up benchmark, $rounds rounds; $(machine_note)"

libraries() { ldd "$1" | grep -c '=>'; }
echo "shared libraries loaded: tarnwick $(libraries "$bin"), sqlite3 $(libraries "$sqlite")"
if command -v perf >/dev/null; then
  faults() {
    perf stat -x, -r 20 -e page-faults "$@" 2>&1 >/dev/null | awk -F, '/page-faults/ { print $1 }'
  }
  echo "page faults of one run (mean of 20): tarnwick --version $(faults "$bin" --version)," \
    "sqlite3 -version $(faults "$sqlite" -version)"
fi

ours() { wall_ns "$bin" --version; }
theirs() { wall_ns "$sqlite" -version; }
compare "tarnwick --version vs sqlite3 -version" - ours theirs
