#!/usr/bin/env bash
# The desktop commands through the dispatcher (build/bin/gui_call), measured
# side by side in one run: A and B runs alternate, each line shows the median
# with min and max of both and the ratio of the medians (bench/common.sh).
# Build first: gui_call is built with the desktop program.
#
#   bench/gui.sh [ROUNDS]
#
# 1. warm list_files on a vault of 2,000 documents x 10 versions vs
#    `tarnwick files` on the same vault (goal <= 1)
# 2. version_text of a 1 MiB version vs `tarnwick show` of it (goal <= 1)
# 3. 8 list_versions calls at once vs one in a process that has made calls
#    before, as the window has, timed inside the process (goal <= 3), and
#    for scale 8 bare Fossil runs at once vs one
# The desktop calls are timed inside gui_call (the window has no process to
# start), the command-line program as the whole process it is.
set -euo pipefail

rounds=${1:-15}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
gui_call="$top/build/bin/gui_call"
[ -x "$gui_call" ] || { echo "build first: $gui_call is missing" >&2; exit 1; }

# The time gui_call reports for its own calls.
inner_ns() { "$gui_call" --timing "$@" 2>&1 >/dev/null | awk '/^elapsed_ns/ { print $2 }'; }

echo "tarnwick desktop command benchmark, $rounds rounds each; $(machine_note)"
TARNWICK_BIN="$bin" "$top/bench/make_vault.sh" --index "$work/vault" 2000 10 >/dev/null
export TARNWICK_HOME="$work/vault"
quiet "$bin" files

# The window calls the dispatcher inside its own process: the call is timed
# inside gui_call, the command-line program as the process it is.
gui_files() { inner_ns list_files '{"includeHidden":false}'; }
cli_files() { wall_ns "$bin" files; }
compare "1. warm list_files vs tarnwick files" 1 gui_files cli_files

# A document of 1 MiB of short lines, one version.
mkdir -p "$work/docs"
big="$work/docs/big.md"
# The first commands end early by design once enough is written.
(set +o pipefail; head -c 800000 /dev/urandom | base64 -w 76 | head -c 1048576 >"$big")
quiet "$bin" record "$big"
key="${big#/}"
uuid=$("$gui_call" list_versions "{\"key\":\"$key\"}" | sed 's/^\[{"uuid":"\([0-9a-f]*\)".*/\1/')
gui_text() { inner_ns version_text "{\"key\":\"$key\",\"uuid\":\"$uuid\"}"; }
cli_show() { wall_ns "$bin" show "$big" --at v1; }
compare "2. version_text of 1 MiB vs tarnwick show" 1 gui_text cli_show

one="{\"key\":\"${work#/}/vault-docs/d1234.md\"}"
eight_lists() { inner_ns --warm --parallel 8 list_versions "$one"; }
one_list() { inner_ns --warm --parallel 1 list_versions "$one"; }
compare "3. 8 list_versions at once vs one" 3 eight_lists one_list

# What the machine allows: every list_versions starts one Fossil process.
bare() {
  local start end i
  start=$(now_ns)
  for ((i = 0; i < $1; i++)); do
    (cd "$TARNWICK_HOME/checkout" && fossil sql --readonly "select count(*) from event" >/dev/null) &
  done
  wait
  end=$(now_ns)
  echo $((end - start))
}
eight_bare() { bare 8; }
one_bare() { bare 1; }
compare "   for scale: 8 bare fossil sql at once vs one" - eight_bare one_bare
