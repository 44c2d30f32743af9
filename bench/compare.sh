#!/usr/bin/env bash
# The first comparison in the real window, and the second one in the same
# window, for a pair of about 10 KB and a pair of 1 MiB (two versions that
# differ in 100 scattered lines), measured side by side with the desktop
# program of another build (the one before a change): `tarnwick-gui` under a
# virtual display, driven through WebKit's WebDriver as the window tests
# drive it (build/bin/compare_window_bench). Each run is a fresh window on the
# document, 4 s of idleness, then L and R picked with the pointer; a time
# runs from the click that fills the second slot to the frame after the diff
# editor first marks an inserted line. Both builds read the same vault, made
# by this build's `tarnwick`, with the same clicks, so the pair is like for
# like. Runs alternate (this build, the other, ...) after one untimed run of
# each. Goals: the first 10 KB comparison at most 1.5 times the second one
# in the same window, and under 1 s where the window starts in 0.6 s (the
# start on this machine is printed for that).
#
#   bench/compare.sh [ROUNDS] [BEFORE_BIN_DIR]
#
# BEFORE_BIN_DIR holds the other build's `tarnwick-gui`; without it only
# this build is measured.
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi

rounds=${1:-5}
before_dir=${2:-}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
driver_bench="$top/build/bin/compare_window_bench"
start_bench="$top/build/bin/gui_start_bench"
for f in "$driver_bench" "$start_bench" "$top/build/bin/tarnwick-gui"; do
  [ -x "$f" ] || { echo "build first: $f is missing" >&2; exit 1; }
done
web_driver=$(command -v WebKitWebDriver) || { echo "WebKitWebDriver is missing" >&2; exit 1; }
if [ -n "$before_dir" ]; then
  [ -x "$before_dir/tarnwick-gui" ] || { echo "no tarnwick-gui in $before_dir" >&2; exit 1; }
  before_dir=$(realpath "$before_dir")
fi

export TARNWICK_HOME="$work/data" LC_ALL=C.UTF-8
unset LANGUAGE
# The page checks for updates and reads the tools menu: never the network.
for var in TARNWICK_UPDATE_VANTREL_API TARNWICK_UPDATE_VANTREL_DL TARNWICK_UPDATE_QZ_API \
  TARNWICK_TOOLS_API; do
  export "$var=http://127.0.0.1:9/"
done
quiet "$bin" init

# Document $1 recorded twice: about $2 bytes in lines of 52 characters, then
# the same with 100 lines changed, spread over the whole text.
make_pair() {
  local doc=$1 bytes=$2 kind
  mkdir -p "$(dirname "$doc")"
  for kind in base changed; do
    awk -v bytes="$bytes" -v kind="$kind" 'BEGIN {
      n = int(bytes / 53 + 0.5); if (n < 200) n = 200
      step = int(n / 100)
      for (i = 0; i < n; i++) {
        line = sprintf("%08x the quick brown fox jumps over the lazy dog", i)
        k = (i - 5) / step
        if (kind == "changed" && i >= 5 && k == int(k) && k < 100) {
          line = sprintf("%08x CHANGED LINE xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", k)
        }
        print substr(line, 1, 52)
      }
    }' >"$doc"
    quiet "$bin" record "$doc"
  done
}

small="$work/docs/small.md"
big="$work/docs/big.md"
make_pair "$small" 10240
make_pair "$big" $((1 << 20))

# One window: "FIRST_NS SECOND_NS" for document $2 with the program in folder $1.
window() { "$driver_bench" "$web_driver" "$1/tarnwick-gui" "$2" 2>/dev/null; }

# Runs of `window` for each document, this build and the other in turn;
# the times in $work/<build>-<doc>-{first,second}.
builds=(this)
[ -n "$before_dir" ] && builds+=(before)
dir_of() { if [ "$1" = this ]; then echo "$top/build/bin"; else echo "$before_dir"; fi; }
for doc in small big; do
  for b in "${builds[@]}"; do
    : >"$work/$b-$doc-first"
    : >"$work/$b-$doc-second"
  done
done
for ((i = -1; i < rounds; i++)); do
  for doc in small big; do
    for b in "${builds[@]}"; do
      read -r first second < <(window "$(dir_of "$b")" "$work/docs/$doc.md")
      if ((i >= 0)); then
        echo "$first" >>"$work/$b-$doc-first"
        echo "$second" >>"$work/$b-$doc-second"
      fi
    done
  done
done

# The window's start on this machine, for the goal's "0.6 s".
: >"$work/start"
for ((i = 0; i < 5; i++)); do wall_ns "$start_bench" app >>"$work/start"; done

med() { stats "$work/$1" raw; }
echo "comparisons in the real window, $rounds rounds; $(machine_note)"
echo "window start to its first command on this machine: $(stats "$work/start")"
n=1
for doc in small big; do
  label=$([ "$doc" = small ] && echo "10 KB pair" || echo "1 MiB pair")
  for which in first second; do
    line="$n. $which comparison, $label: this build $(stats "$work/this-$doc-$which")"
    if [ -n "$before_dir" ]; then
      line+=" vs before $(stats "$work/before-$doc-$which"):"
      line+=" ratio $(ratio "$(med "this-$doc-$which")" "$(med "before-$doc-$which")")"
    fi
    echo "$line"
    n=$((n + 1))
  done
done
for b in "${builds[@]}"; do
  r=$(ratio "$(med "$b-small-first")" "$(med "$b-small-second")")
  echo "$n. $b build, first / second comparison of the 10 KB pair: ${r}" \
    "(goal <= 1.5: $(verdict "$r" 1.5))"
  n=$((n + 1))
done
