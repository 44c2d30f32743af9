#!/usr/bin/env bash
# The desktop program's start, measured side by side in one run under a
# virtual display (bench/common.sh): from the process start to the page's
# first command reaching the dispatcher, against a bare WebKitGTK window of
# our own whose empty page, served from a custom scheme the same way, posts
# one message (goal <= 1.5); then the resident memory at that moment. Build
# first: gui_start_bench is built with the desktop program.
#
#   bench/gui_start.sh [ROUNDS]
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi

rounds=${1:-10}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
start_bench="$top/build/bin/gui_start_bench"
[ -x "$start_bench" ] || { echo "build first: $start_bench is missing" >&2; exit 1; }

echo "tarnwick-gui start benchmark, $rounds rounds each; $(machine_note)"
export TARNWICK_HOME="$work/data"
quiet "$bin" init

app_start() { wall_ns "$start_bench" app; }
bare_start() { wall_ns "$start_bench" bare; }
compare "1. start to the first command vs a bare WebKitGTK window" 1.5 app_start bare_start

# "app rss_kib N webkit_kib M": the program, and WebKit's own processes.
read -r _ _ own _ webkit < <("$start_bench" app)
echo "2. resident memory after start: $((own / 1024)) MiB in tarnwick-gui," \
  "$((webkit / 1024)) MiB more in WebKit's web and network processes"
