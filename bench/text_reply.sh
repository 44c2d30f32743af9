#!/usr/bin/env bash
# A whole file through read_file_text, answered as the window answers it:
# one call through the dispatcher, its reply then made into the value the
# page receives with the page's script engine (build/bin/gui_call runs the
# window's own code for both steps, without a window). 16 MiB of control
# bytes vs 16 MiB of text in lines of 76 characters. Written as JSON, a
# control byte grows sixfold ("\u0000"); a whole text reaches the page as a
# string value of its own instead, so both sides should cost about the same.
#
# Why the comparison is fair: both sides run the identical path, from the
# read of the file to the page's value, each call in a fresh process that
# reports the call's time (measured inside it) and its own peak resident
# memory, baseline included (shown first: the same fixed cost on both
# sides). What the window does after that, WebKit handing the value over to
# the page's process, copies a string of the same length on both sides. The
# sides alternate (bench/common.sh), and each line shows both medians with
# min and max and their ratio.
#
#   bench/text_reply.sh [ROUNDS]
#
# 1. 16 MiB of NUL bytes vs 16 MiB of text: time and peak (goal <= 1.5 each)
# 2. 16 MiB of the control bytes 0x01-0x1f vs the same text: time and peak
set -euo pipefail

rounds=${1:-11}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
gui_call="$top/build/bin/gui_call"
[ -x "$gui_call" ] || { echo "build first: $gui_call is missing" >&2; exit 1; }

size=$((16 * 1024 * 1024))
mkdir -p "$work/files"
# Lines of 76 characters, as prose and Markdown have them. The first
# commands end early by design once enough is written.
(set +o pipefail; head -c $((size * 3 / 4 + 4096)) /dev/urandom | base64 -w 76 |
  head -c "$size" >"$work/files/text.md")
head -c "$size" /dev/zero >"$work/files/nul.md"
# The bytes 0x01 to 0x1f in turn, doubled until there are enough.
# shellcheck disable=SC2046,SC2059 # the escapes are made to be read here
printf "$(printf '\\%03o' $(seq 1 31))" >"$work/files/control.md"
for _ in $(seq 20); do
  cat "$work/files/control.md" "$work/files/control.md" >"$work/files/control.2"
  mv "$work/files/control.2" "$work/files/control.md"
done
truncate -s "$size" "$work/files/control.md"

# One call in a fresh process, the reply not printed: "NS KIB".
one_call() {
  "$gui_call" --timing --quiet read_file_text "{\"path\":\"$work/files/$1\"}" 2>&1 |
    awk '/^elapsed_ns/ { t = $2 } /^peak_kib/ { p = $2 } END { print t, p }'
}

# "median MiB (min-max)" of the KiB numbers in file $1; with $2 = raw, the
# median alone in KiB.
stats_mib() {
  sort -n "$1" | awk -v raw="${2:-}" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    if (raw) { printf "%.0f\n", m } else { printf "%.1f MiB (%.1f-%.1f)", m / 1024, v[1] / 1024, v[NR] / 1024 }
  }'
}

# Alternates file $2 (A) and file $3 (B), one untimed call of each first,
# and prints the time and the peak line labelled $1 against the goal 1.5.
versus() {
  local label=$1 a=$2 b=$3 i
  one_call "$a" >/dev/null
  one_call "$b" >/dev/null
  : >"$work/a.t"; : >"$work/a.p"; : >"$work/b.t"; : >"$work/b.p"
  for ((i = 0; i < rounds; i++)); do
    read -r t p < <(one_call "$a"); echo "$t" >>"$work/a.t"; echo "$p" >>"$work/a.p"
    read -r t p < <(one_call "$b"); echo "$t" >>"$work/b.t"; echo "$p" >>"$work/b.p"
  done
  local r
  r=$(ratio "$(stats "$work/a.t" raw)" "$(stats "$work/b.t" raw)")
  echo "$label, time: $(stats "$work/a.t") vs $(stats "$work/b.t"): ratio $r" \
    "(goal <= 1.5: $(verdict "$r" 1.5); $rounds rounds)"
  r=$(ratio "$(stats_mib "$work/a.p" raw)" "$(stats_mib "$work/b.p" raw)")
  echo "$label, peak: $(stats_mib "$work/a.p") vs $(stats_mib "$work/b.p"): ratio $r" \
    "(goal <= 1.5: $(verdict "$r" 1.5); $rounds rounds)"
  # The same medians without the process's fixed baseline: what the call
  # itself holds at its peak.
  local a_mib b_mib
  a_mib=$(($(stats_mib "$work/a.p" raw) - baseline))
  b_mib=$(($(stats_mib "$work/b.p" raw) - baseline))
  echo "$label, peak above the baseline: $(awk -v a="$a_mib" -v b="$b_mib" \
    'BEGIN { printf "%.1f vs %.1f MiB", a / 1024, b / 1024 }'): ratio $(ratio "$a_mib" "$b_mib")"
}

echo "tarnwick whole-text reply benchmark, $rounds rounds each; $(machine_note)"
# How the reply of file $1 reaches the page, and its size as JSON text.
reply_note() {
  local form bytes
  read -r form bytes < <("$gui_call" --timing --quiet read_file_text \
    "{\"path\":\"$work/files/$1\"}" 2>&1 |
    awk '/^reply_form/ { f = $2 } /^reply_bytes/ { b = $2 } END { print f, b }')
  [ "$form" = text ] && form="a string value" || form="JSON text"
  # Without gui_call's line feed.
  echo "$form of $bytes bytes (as JSON: $(($("$gui_call" read_file_text \
    "{\"path\":\"$work/files/$1\"}" | wc -c) - 1)))"
}
echo "reply to the page for text: $(reply_note text.md); NUL: $(reply_note nul.md);" \
  "control bytes: $(reply_note control.md)"
baseline=$("$gui_call" --timing --quiet app_version 2>&1 | awk '/^peak_kib/ { print $2 }')
echo "peak of the same process for app_version (its baseline):" \
  "$(awk -v k="$baseline" 'BEGIN { printf "%.1f MiB", k / 1024 }')"
versus "1. read_file_text of 16 MiB of NUL vs 16 MiB of text" nul.md text.md
versus "2. read_file_text of 16 MiB of control bytes vs 16 MiB of text" control.md text.md
