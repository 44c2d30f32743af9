# shellcheck shell=bash
# Shared by the benchmark scripts: the built program, a private work folder
# with its own home, the alternating runner with its medians, and the bulk
# makers of large vaults and of their bare Fossil twins. Source it after
# setting `rounds`.
#
# Every comparison runs A and B in turn (A, B, A, B, ...) after one untimed
# warm-up of each, and prints the median with min and max of both and the
# ratio of the medians: the machines are noisy, so only ratios measured side
# by side in one run mean anything.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="$top/build/bin/tarnwick"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 1; }
command -v fossil >/dev/null || { echo "fossil is missing (./x installs it)" >&2; exit 1; }

# A canonical work folder: vault keys and checkout paths are built from it.
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/tw-bench-XXXXXX")")
# Scripts add their own clean-up (a daemon to stop) with `at_exit`.
exit_steps=()
at_exit() { exit_steps+=("$1"); }
run_exit_steps() {
  local step
  for step in "${exit_steps[@]}"; do eval "$step" || true; done
  rm -rf "$work"
}
trap run_exit_steps EXIT
trap 'exit 130' INT TERM

export HOME="$work/home" FOSSIL_HOME="$work/fossil-home" XDG_CONFIG_HOME="$work/xdg"
export USER=${USER:-${LOGNAME:-bench}}
export LC_ALL=C
unset TARNWICK_TRACE TARNWICK_FOSSIL TARNWICK_HOME MALLOC_TOP_PAD_ MALLOC_TRIM_THRESHOLD_
mkdir -p "$HOME" "$FOSSIL_HOME" "$XDG_CONFIG_HOME"

now_ns() { date +%s%N; }
quiet() { "$@" >/dev/null; }

# The clock without starting a process: $EPOCHREALTIME in microseconds.
now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

# Runs "$@" with its output dropped and prints the wall time in nanoseconds.
wall_ns() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null
  t1=$EPOCHREALTIME
  echo $(((${t1/./} - ${t0/./}) * 1000))
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 1e6 }'; }
secs() { awk -v t="$1" 'BEGIN { printf "%.2f", t / 1e9 }'; }

# "median ms (min-max)" of the nanosecond numbers in file $1; with $2 = raw,
# the median alone in nanoseconds.
stats() {
  sort -n "$1" | awk -v raw="${2:-}" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    if (raw) { printf "%.0f\n", m } else { printf "%.1f ms (%.1f-%.1f)", m / 1e6, v[1] / 1e6, v[NR] / 1e6 }
  }'
}

# "met" or "NOT met" for value $1 against the limit $2.
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "met" : "NOT met" }'; }

# Runs the functions $3 (A) and $4 (B), each printing one time in
# nanoseconds, once untimed and then `rounds` times in turn, keeping the
# times in $work/a and $work/b. Prints nothing.
# shellcheck disable=SC2154 # `rounds` is the sourcing script's
alternate() {
  local run_a=$1 run_b=$2 i
  "$run_a" >/dev/null
  "$run_b" >/dev/null
  : >"$work/a"
  : >"$work/b"
  for ((i = 0; i < rounds; i++)); do
    "$run_a" >>"$work/a"
    "$run_b" >>"$work/b"
  done
}

# Alternates $3 (A) and $4 (B) as `alternate` does and prints one line
# labelled $1: both medians with min and max, the ratio, and the goal $2 for
# that ratio ("-" for none).
compare() {
  local label=$1 goal=$2
  alternate "$3" "$4"
  local a b r
  a=$(stats "$work/a" raw)
  b=$(stats "$work/b" raw)
  r=$(ratio "$a" "$b")
  if [ "$goal" = - ]; then
    echo "$label: $(stats "$work/a") vs $(stats "$work/b"): ratio $r ($rounds rounds)"
  else
    echo "$label: $(stats "$work/a") vs $(stats "$work/b"): ratio $r" \
      "(goal <= $goal: $(verdict "$r" "$goal"); $rounds rounds)"
  fi
}

# --- Large vaults made in bulk -----------------------------------------------

# Fossil grows and shrinks its heap thousands of times in a bulk check-in;
# with glibc's default trimming that costs ten times the real work. Only the
# bulk runs get this, never a measured one.
bulk_fossil() { MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=1073741824 fossil "$@"; }

doc_time=1600000000   # every bulk document's modification time
doc_size=1024         # and its size in bytes

# Writes `count` documents d0.md ... of exactly doc_size bytes into folder $1.
write_docs() {
  local dir=$1 count=$2
  mkdir -p "$dir"
  awk -v n="$count" -v out="$dir" -v size="$doc_size" 'BEGIN {
    line = "Some words of a note, long enough to look like a paragraph of text."
    for (i = 0; i < n; i++) {
      f = out "/d" i ".md"
      t = sprintf("# document %d\n", i)
      while (length(t) + length(line) + 1 <= size) t = t line "\n"
      while (length(t) < size - 1) t = t "."
      printf "%s\n", t > f
      close(f)
    }
  }'
  find "$dir" -maxdepth 1 -name '*.md' -exec touch -d "@$doc_time" {} +
}

# A vault in folder $1 (it becomes the data folder) with `count` ($3)
# documents in folder $2 (outside the vault: recording refuses the data
# folder's own files), stored in one check-in through the shadow checkout as
# recording them one by one would have stored them, a hash cache of real
# entries as recording leaves it, and every document registered as a scan
# that saw them all leaves the list. A document's key is its path without
# the leading "/".
bulk_vault() {
  local dir=$1 docs=$2 count=$3
  TARNWICK_HOME="$dir" "$bin" init >/dev/null
  write_docs "$docs" "$count"
  local key_dir="${docs#/}"
  mkdir -p "$dir/checkout/$key_dir"
  cp -p "$docs"/*.md "$dir/checkout/$key_dir/"
  (cd "$dir/checkout" && bulk_fossil add --allow-reserved "./$key_dir" >/dev/null &&
    bulk_fossil commit --no-warnings --allow-older -m "[scan] $key_dir" >/dev/null)
  (cd "$docs" && find . -maxdepth 1 -name '*.md' -print0 | xargs -0 sha256sum) |
    sed 's|  \./| |' | sort -k2 |
    awk -v key="$key_dir" -v size="$doc_size" -v t="$doc_time" '
      BEGIN { printf "{" }
      {
        printf "%s\n  \"%s/%s\": {\n    \"size\": %d,\n    \"mtime_s\": %d,\n", (NR > 1 ? "," : ""), key, $2, size, t
        printf "    \"mtime_ns\": 0,\n    \"sha256\": \"%s\",\n    \"head_hash\": \"%s\",\n", $1, $1
        printf "    \"last_commit_unix\": %d\n  }", t
      }
      END { printf "\n}" }' >"$dir/hashcache.json"
  (cd "$docs" && find . -maxdepth 1 -name '*.md' -printf '%P\n') | sort |
    awk -v d="$docs" -v t="$doc_time" '
      BEGIN { printf "[" }
      {
        printf "%s\n  {\n    \"path\": \"%s/%s\",\n    \"deleted\": false,\n", (NR > 1 ? "," : ""), d, $1
        printf "    \"missing\": 0,\n    \"last_seen\": %d\n  }", t
      }
      END { printf "\n]\n" }' >"$dir/registry.json"
}

# The bare twin of the documents in folder $2, in folder $1: a plain Fossil
# repository $1/repo.fossil with its checkout $1/co, the vault's Fossil
# settings (`repo-cksum` off) and the same documents at the same paths
# inside the checkout as in a vault's, stored in one check-in. Here the
# documents live in the checkout itself. Without $2 the checkout is empty.
bare_twin() {
  local dir=$1 docs=${2:-}
  mkdir -p "$dir/co"
  (cd "$dir" && fossil init repo.fossil >/dev/null)
  (cd "$dir/co" && fossil open ../repo.fossil --force >/dev/null &&
    fossil settings repo-cksum 0)
  [ -n "$docs" ] || return 0
  local key_dir="${docs#/}"
  mkdir -p "$dir/co/$key_dir"
  cp -p "$docs"/*.md "$dir/co/$key_dir/"
  (cd "$dir/co" && bulk_fossil add --allow-reserved "./$key_dir" >/dev/null &&
    bulk_fossil commit --no-warnings --allow-older -m "[scan] $key_dir" >/dev/null)
}

# The bare record of one file: what recording runs, in the checkout $1 for
# the checkout path ./$2 (the file must already hold its new content).
# No subshell: its fork would be timed on this side only.
bare_record() {
  local back=$PWD
  cd "$1" || return
  fossil add --allow-reserved "./$2" >/dev/null
  fossil commit --no-warnings --allow-older -m "[manual] $2" "./$2" >/dev/null
  cd "$back" || return
}

# The bare commit of one file already under Fossil: what recording runs for
# a document it has recorded before (it skips `add` then), in the checkout
# $1 for the checkout path ./$2. No subshell, as above.
bare_commit() {
  local back=$PWD
  cd "$1" || return
  fossil commit --no-warnings --allow-older -m "[manual] $2" "./$2" >/dev/null
  cd "$back" || return
}

# Check-ins stored in the repository file $1.
checkins() { sqlite3 -readonly "$1" "select count(*) from event where type='ci'"; }

# A 1 KiB edit that Fossil must notice: new content of the same size with a
# whole second of modification time of its own for every call.
edit_counter=0
edit_doc() {
  edit_counter=$((edit_counter + 1))
  printf 'edit %08d\n' "$edit_counter" | dd of="$1" conv=notrunc status=none
  touch -d "@$((1700000000 + edit_counter))" "$1"
}

# The machine, for the head of every report.
machine_note() {
  echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)," \
    "at commit $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
}
