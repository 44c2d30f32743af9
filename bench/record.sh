#!/usr/bin/env bash
# Recording speed, measured side by side in one run (ratios, not seconds: the
# machine may be noisy). Build first (./x test or ./x run --version).
#
#   bench/record.sh [ROUNDS]
#
# 1. record of an unchanged file (fast path, no Fossil process) vs --version
# 2. record of a changed 1 MiB file vs bare `fossil add` + `fossil commit`
#    in a default Fossil checkout
# 3. record of a changed 1 KiB file in a vault of 2,000 documents vs 50
set -euo pipefail

rounds=${1:-20}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

# A vault with `count` documents already stored, in folder $1.
make_vault() {
  local dir=$1 count=$2 i
  TARNWICK_HOME="$dir" "$bin" init >/dev/null
  mkdir -p "$dir/docs"
  for ((i = 0; i < count; i++)); do printf 'document %d\n' "$i" >"$dir/docs/d$i.md"; done
  # Store them in one check-in through the shadow checkout, as recording would.
  local key_dir
  key_dir="$dir/checkout/${dir#/}/docs"
  mkdir -p "$key_dir"
  cp "$dir"/docs/*.md "$key_dir/"
  (cd "$dir/checkout" && fossil add "./${dir#/}/docs" >/dev/null &&
    fossil commit --no-warnings -m "[scan] bulk" >/dev/null)
  # And the hash cache that recording them would have left.
  awk -v n="$count" -v key="${dir#/}/docs" 'BEGIN {
    h = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    printf "{"
    for (i = 0; i < n; i++) {
      printf "%s\n  \"%s/d%d.md\": {\n    \"size\": 12,\n    \"mtime_s\": 1700000000,\n", (i ? "," : ""), key, i
      printf "    \"mtime_ns\": 0,\n    \"sha256\": \"%s\",\n    \"head_hash\": \"%s\",\n", h, h
      printf "    \"last_commit_unix\": 1700000000\n  }"
    }
    printf "\n}"
  }' >"$dir/hashcache.json"
}

echo "tarnwick recording benchmark, $rounds rounds each"

# 1. Fast path against the bare start of the program.
export TARNWICK_HOME="$work/v1"
"$bin" init >/dev/null
printf 'unchanged\n' >"$work/unchanged.md"
"$bin" record "$work/unchanged.md" >/dev/null
# A Fossil that leaves a mark shows whether the fast path ran Fossil at all.
printf '#!/bin/sh\ntouch "%s/fossil-ran"\nexec fossil "$@"\n' "$work" >"$work/marking-fossil"
chmod +x "$work/marking-fossil"
t_version=$(time_loop quiet "$bin" --version)
t_fast=$(TARNWICK_FOSSIL="$work/marking-fossil" time_loop quiet "$bin" record "$work/unchanged.md")
fast_ran_fossil=no
[ -e "$work/fossil-ran" ] && fast_ran_fossil=yes
echo "1. unchanged record $(per_run_ms "$t_fast") ms vs --version $(per_run_ms "$t_version") ms:" \
  "ratio $(ratio "$t_fast" "$t_version") (goal <= 1.5; Fossil started: $fast_ran_fossil)"

# 2. A changed 1 MiB file against the two Fossil commands it runs.
head -c 1048576 /dev/urandom | base64 >"$work/big.txt"
truncate -s 1048576 "$work/big.txt"
mkdir -p "$work/plain/co"
(cd "$work/plain" && fossil init repo.fossil >/dev/null && cd co &&
  fossil open ../repo.fossil >/dev/null && cp "$work/big.txt" big.txt &&
  fossil add big.txt >/dev/null && fossil commit --no-warnings -m init >/dev/null)
counter=0
# Every edit gets a second of its own: Fossil notices changes by size and
# whole-second modification time, and the baseline must really commit.
edit_at() {
  counter=$((counter + 1))
  printf 'edit %08d\n' "$counter" | dd of="$1" conv=notrunc status=none
  touch -d "@$((1700000000 + counter))" "$1"
}
record_changed_big() {
  edit_at "$work/big.txt"
  "$bin" record "$work/big.txt" >/dev/null
}
fossil_changed_big() {
  edit_at "$work/plain/co/big.txt"
  (cd "$work/plain/co" && fossil add big.txt >/dev/null &&
    fossil commit --no-warnings --allow-older -m edit big.txt >/dev/null)
}
record_changed_big
t_record_big=$(time_loop record_changed_big)
t_fossil_big=$(time_loop fossil_changed_big)
echo "2. changed 1 MiB record $(per_run_ms "$t_record_big") ms vs fossil add+commit" \
  "$(per_run_ms "$t_fossil_big") ms: ratio $(ratio "$t_record_big" "$t_fossil_big") (goal <= 1.3)"

# 3. A changed 1 KiB file with 2,000 documents in the vault against 50.
make_vault "$work/v50" 50
make_vault "$work/v2000" 2000
head -c 1024 /dev/zero | tr '\0' 'x' >"$work/small50.md"
cp "$work/small50.md" "$work/small2000.md"
record_small() {
  local vault=$1 file=$2
  edit_at "$file"
  TARNWICK_HOME="$vault" "$bin" record "$file" >/dev/null
}
record_small "$work/v50" "$work/small50.md"
record_small "$work/v2000" "$work/small2000.md"
t_50=$(time_loop record_small "$work/v50" "$work/small50.md")
t_2000=$(time_loop record_small "$work/v2000" "$work/small2000.md")
echo "3. changed 1 KiB record with 2000 documents $(per_run_ms "$t_2000") ms vs 50 documents" \
  "$(per_run_ms "$t_50") ms: ratio $(ratio "$t_2000" "$t_50") (goal <= 1.2)"
