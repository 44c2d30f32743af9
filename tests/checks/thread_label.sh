#!/usr/bin/env bash
# Fails when a pattern that gives tests the ctest label "threads" names no
# test of its program: a suite renamed or gone would otherwise leave the
# thread-sanitizer run quietly without it.
# Usage: thread_label.sh PROGRAM PATTERNS [PROGRAM PATTERNS]...
# PATTERNS: gtest filter patterns joined by ":".
set -euo pipefail
stale=0
while [ $# -ge 2 ]; do
  program=$1
  IFS=: read -r -a patterns <<<"$2"
  shift 2
  for pattern in "${patterns[@]}"; do
    listed=$("$program" --gtest_list_tests --gtest_filter="$pattern")
    if ! grep -q '^  ' <<<"$listed"; then
      echo "thread_label: $pattern names no test of $(basename "$program")" >&2
      stale=1
    fi
  done
done
[ "$stale" -eq 0 ] || exit 1
echo "thread_label: every pattern names a test"
