#!/usr/bin/env bash
# Fails when a source of src/ or gui/app/ includes a header by a path that
# climbs out of a folder ("../") or starts at the file system's root: the
# compiler finds such a header beside the including file or through the
# link of an include root, past the layer arrows that the include roots keep.
# Usage: include_paths.sh SOURCE_DIR
set -euo pipefail
top=${1:?source directory}
cd "$top"
if grep -rnE --include='*.cpp' --include='*.h' \
  '^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*[<"](/|([^">]*/)?\.\.([/">]))' \
  src gui/app >&2; then
  echo "include_paths: include headers by their folder's name (\"core/vault/x.h\"), never by ../ or /" >&2
  exit 1
fi
echo "include_paths: no include climbs out of its folder"
