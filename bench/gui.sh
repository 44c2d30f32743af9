#!/usr/bin/env bash
# The desktop commands, each against what it replaces, measured side by side
# in one run: A and B runs alternate, each line shows the median with min and
# max of both and the ratio of the medians (bench/common.sh). Build first:
# gui_call and cli_call are built with the desktop program.
#
#   bench/gui.sh [ROUNDS]
#
# Like for like. The window calls the dispatcher inside its own running
# process, so a desktop call, timed inside build/bin/gui_call until its reply
# is the page's value, is compared with the command-line program's own work
# for the same answer timed the same way inside a process: build/bin/cli_call
# runs the program's entry (start-up check, parse, command, report) in its
# process. Neither side pays a process start the other does not, nor a
# set-up the window never pays at a call: gui_call's script engine has run a
# script before its first call, as the window's page has run its own (a
# fresh engine sets itself up at its first string). For the
# whole cost of a run, gui_call as a process is compared with the
# command-line program as a process; both write their answer to /dev/null
# (gui_call makes the page's value and prints nothing, the program prints
# its report).
#
# 1. list_files on a vault of 2,000 documents x 10 versions vs `tarnwick
#    files` on the same vault: (a) the first call in a fresh process,
#    (b) a call in a process that has made it before, as a window running
#    for a while has (goal <= 1 each); (c) the two programs as processes
# 2. version_text of a 1 MiB version vs `tarnwick show` of it: the same
#    three lines
# 3. 8 list_versions calls at once vs one in a process that has made calls
#    before, as the window has, both timed inside the process (goal <= 3),
#    and for scale 8 bare Fossil runs at once vs one
set -euo pipefail

rounds=${1:-15}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
gui_call="$top/build/bin/gui_call"
cli_call="$top/build/bin/cli_call"
for tool in "$gui_call" "$cli_call"; do
  [ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
done

# The time gui_call or cli_call reports for its own call; the answer is dropped.
inner_ns() { "$@" 2>&1 >/dev/null | awk '/^elapsed_ns/ { print $2 }'; }
gui_ns() { inner_ns "$gui_call" --timing --quiet "$@"; }
cli_ns() { inner_ns "$cli_call" --timing "$@"; }

echo "tarnwick desktop command benchmark, $rounds rounds each; $(machine_note)"
TARNWICK_BIN="$bin" "$top/bench/make_vault.sh" --index "$work/vault" 2000 10 >/dev/null
export TARNWICK_HOME="$work/vault"
quiet "$bin" files

files_args='{"includeHidden":false}'
gui_files() { gui_ns list_files "$files_args"; }
cli_files() { cli_ns files; }
compare "1a. list_files vs files, first call in a process" 1 gui_files cli_files
gui_files_warm() { gui_ns --warm list_files "$files_args"; }
cli_files_warm() { cli_ns --warm files; }
compare "1b. list_files vs files, made before in the process" 1 gui_files_warm cli_files_warm
gui_files_process() { wall_ns "$gui_call" --quiet list_files "$files_args"; }
cli_files_process() { wall_ns "$bin" files; }
compare "1c. gui_call list_files vs tarnwick files, processes" - gui_files_process cli_files_process

# A document of 1 MiB of short lines, one version.
mkdir -p "$work/docs"
big="$work/docs/big.md"
# The first commands end early by design once enough is written.
(set +o pipefail; head -c 800000 /dev/urandom | base64 -w 76 | head -c 1048576 >"$big")
quiet "$bin" record "$big"
key="${big#/}"
uuid=$("$gui_call" list_versions "{\"key\":\"$key\"}" | sed 's/^\[{"uuid":"\([0-9a-f]*\)".*/\1/')
text_args="{\"key\":\"$key\",\"uuid\":\"$uuid\"}"
gui_text() { gui_ns version_text "$text_args"; }
cli_show() { cli_ns show "$big" --at v1; }
compare "2a. version_text of 1 MiB vs show, first call in a process" 1 gui_text cli_show
gui_text_warm() { gui_ns --warm version_text "$text_args"; }
cli_show_warm() { cli_ns --warm show "$big" --at v1; }
compare "2b. version_text of 1 MiB vs show, made before in the process" 1 gui_text_warm cli_show_warm
gui_text_process() { wall_ns "$gui_call" --quiet version_text "$text_args"; }
cli_show_process() { wall_ns "$bin" show "$big" --at v1; }
compare "2c. gui_call version_text vs tarnwick show, processes" - gui_text_process cli_show_process

one="{\"key\":\"${work#/}/vault-docs/d1234.md\"}"
eight_lists() { gui_ns --warm --parallel 8 list_versions "$one"; }
one_list() { gui_ns --warm --parallel 1 list_versions "$one"; }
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
