#!/usr/bin/env bash
# Fails when a C++ source differs from what the repository's .clang-format
# gives, so formatting never drifts between contributors.
# Usage: clang_format.sh SOURCE_DIR [CLANG_FORMAT]
set -euo pipefail
top=${1:?source directory}
clang_format=${2:-clang-format}
cd "$top"
mapfile -d '' files < <(find src gui/app tests bench \
  \( -name node_modules -o -name dist \) -prune -o \
  \( -name '*.cpp' -o -name '*.h' \) -type f -print0 | sort -z)
if ! "$clang_format" --dry-run --Werror "${files[@]}"; then
  echo "clang_format: run clang-format -i on the files above" >&2
  exit 1
fi
echo "clang_format: ${#files[@]} files formatted"
