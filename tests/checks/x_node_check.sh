#!/usr/bin/env bash
# ./x refuses a Node older than 20.19 (Debian 12's own is 18) before it
# installs or builds anything, and says what it needs; a new enough one
# passes the check. Runs ./x with a stand-in `node` first on PATH.
# Usage: x_node_check.sh SOURCE_DIR
set -euo pipefail
top=${1:?source directory}
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\n' >"$fake/npm"
chmod +x "$fake/npm"

try() {
  printf '#!/bin/sh\necho %s\n' "$1" >"$fake/node"
  chmod +x "$fake/node"
  # An unknown command ends ./x right after the check, before anything is set up.
  PATH="$fake:$PATH" "$top/x" "$2" --nothing-here 2>&1 >/dev/null
}

for old in v18.19.0 v20.18.1 v12.0.0; do
  for cmd in run test; do
    set +e
    said=$(try "$old" "$cmd")
    rc=$?
    set -e
    if [ "$rc" -ne 1 ] || ! grep -q "needs Node 20.19 or newer; this node is ${old#v}" <<<"$said" ||
      grep -q 'installing\|npm ci\|cmake' <<<"$said"; then
      echo "x_node_check: ./x $cmd with node $old answered $rc: $said" >&2
      exit 1
    fi
  done
done

# New enough: the check passes (tried alone, so that nothing is installed).
for good in v20.19.0 v20.20.2 v22.1.0; do
  printf '#!/bin/sh\necho %s\n' "$good" >"$fake/node"
  if ! PATH="$fake:$PATH" bash -c "source <(sed -n '/^check_node()/,/^}/p' '$top/x'); check_node"; then
    echo "x_node_check: node $good was refused" >&2
    exit 1
  fi
done
echo "x_node_check: old Node refused before anything is built, new enough Node accepted"
