#!/usr/bin/env bash
# Fails when clang-tidy, with the checks of the repository's .clang-tidy,
# finds anything in the program's riskiest sources: the system calls, child
# processes and watcher (src/platform), the error and text basics (src/base),
# the desktop program's command interface and dispatcher with its worker
# threads (gui/app/command, gui/app/dispatch) and its
# downloads and hashing thread (gui/app/update), with the headers of src/ and
# gui/app/ they include. The whole of src/ and gui/app/ is three times as many
# files, too long for every test run: `clang_tidy.sh SOURCE_DIR BUILD_DIR
# run-clang-tidy JOBS all` checks it by hand.
# Usage: clang_tidy.sh SOURCE_DIR BUILD_DIR [RUN_CLANG_TIDY] [JOBS] [all]
# BUILD_DIR holds compile_commands.json.
set -euo pipefail
# Absolute, as the compile commands name their files.
top=$(cd "${1:?source directory}" && pwd)
build=$(cd "${2:?build directory}" && pwd)
run_clang_tidy=${3:-run-clang-tidy}
jobs=${4:-$(nproc 2>/dev/null || echo 2)}
cd "$top"
# A regular expression matching `path` and nothing else.
literal() {
  sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$1"
}
# The compiler reaches the headers of src/ through each library's include
# root in the build tree (build/layers/<library>/base/hex.h -> src/base) and
# those of gui/app/ likewise (build/gui/app/include/<folder>/app/<folder>):
# the names it reports are those, not the ones under src/.
header_filter="^($(literal "$top")/(src|gui/app)/|$(literal "$build")/(layers|gui/app/include)/)"
if [ "${5:-}" = all ]; then
  mapfile -t files < <(find src gui/app -name '*.cpp' -type f | sort)
else
  mapfile -t files < <(find src/base src/platform gui/app/command gui/app/dispatch gui/app/update -maxdepth 1 \
    -name '*.cpp' -type f | sort)
fi
# A file without a compile command would be passed over in silence.
for f in "${files[@]}"; do
  if ! grep -qF "\"file\": \"$top/$f\"" "$build/compile_commands.json"; then
    echo "clang_tidy: $f has no compile command in $build" >&2
    exit 1
  fi
done
# run-clang-tidy takes each argument as a pattern; anchor the whole path.
patterns=()
for f in "${files[@]}"; do
  patterns+=("^$(literal "$top/$f")\$")
done
if ! "$run_clang_tidy" -quiet -j "$jobs" -p "$build" -header-filter "$header_filter" "${patterns[@]}" \
  >"$build/clang-tidy.log" 2>&1; then
  grep -E 'warning:|error:' -A3 "$build/clang-tidy.log" >&2 || cat "$build/clang-tidy.log" >&2
  echo "clang_tidy: fix the findings above (checks in .clang-tidy)" >&2
  exit 1
fi
echo "clang_tidy: ${#files[@]} files clean"
