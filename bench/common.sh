# Shared by the benchmark scripts: the built program, a private work folder
# with its own home, and timing helpers. Source it after setting `rounds`.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="$top/build/bin/tarnwick"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tw-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" FOSSIL_HOME="$work/fossil-home" XDG_CONFIG_HOME="$work/xdg"
export USER=${USER:-${LOGNAME:-bench}}
unset TARNWICK_TRACE TARNWICK_FOSSIL TARNWICK_HOME
mkdir -p "$HOME" "$FOSSIL_HOME" "$XDG_CONFIG_HOME"

now_ns() { date +%s%N; }
quiet() { "$@" >/dev/null; }

# Runs "$@" `rounds` times and prints the elapsed nanoseconds.
time_loop() {
  local start end i
  start=$(now_ns)
  for ((i = 0; i < rounds; i++)); do "$@"; done
  end=$(now_ns)
  echo $((end - start))
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per_run_ms() { awk -v t="$1" -v n="$rounds" 'BEGIN { printf "%.1f", t / n / 1e6 }'; }
