#!/usr/bin/env bash
# A large vault for the listing benchmark, made quickly: DOCS documents with
# VERSIONS versions each. Instead of one recording per version, every round
# rewrites all shadow copies in the checkout and stores them with one bulk
# Fossil check-in, a day after the previous round. registry.json lists every
# document (every 50th marked deleted), so a listing reads a full registry.
#
#   bench/make_vault.sh [--index] DIR [DOCS] [VERSIONS]     (defaults: 2000 10)
#
# Without --index the first listing builds index.db itself, which runs one
# `fossil cat` per version (20,000 for the defaults: minutes). With --index
# the script fills index.db straight from the repository, counts included
# (known here: the first version of a document adds 2 lines, every later one
# adds 1), so that a listing finds the cache current.
#
# DIR becomes the data folder (use it as TARNWICK_HOME); it must not exist.
# The documents themselves lie beside it in DIR-docs (recording refuses the
# data folder's own files).
# The program comes from $TARNWICK_BIN, else build/bin/tarnwick.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
bin=${TARNWICK_BIN:-$top/build/bin/tarnwick}
with_index=no
if [ "${1:-}" = --index ]; then
  with_index=yes
  shift
fi
[ $# -ge 1 ] || { echo "usage: bench/make_vault.sh [--index] DIR [DOCS] [VERSIONS]" >&2; exit 2; }
docs=${2:-2000}
versions=${3:-10}
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 1; }
[ -e "$1" ] && { echo "$1 exists already" >&2; exit 1; }
[ -e "$1-docs" ] && { echo "$1-docs exists already" >&2; exit 1; }
mkdir -p "$(dirname "$1")"
dir="$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")"
docs_dir="$dir-docs"

# Fossil keeps per-user settings; keep them away from the real home folder.
fossil_home=$(mktemp -d "${TMPDIR:-/tmp}/tw-make-vault-XXXXXX")
trap 'rm -rf "$fossil_home"' EXIT
export FOSSIL_HOME="$fossil_home"
export USER=${USER:-${LOGNAME:-bench}}
unset TARNWICK_FOSSIL TARNWICK_TRACE
# A bulk check-in makes Fossil grow and shrink its heap thousands of times;
# with glibc's default trimming that costs ten times the real work.
export MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=1073741824

TARNWICK_HOME="$dir" "$bin" init >/dev/null

key_dir="${docs_dir#/}"
shadow="$dir/checkout/$key_dir"
mkdir -p "$shadow" "$docs_dir"

# Round r: document i holds its title and r numbered lines, so every round
# adds one line to every document (and changes its size, which is what
# Fossil looks at first).
write_round() {
  awk -v n="$docs" -v r="$1" -v out="$shadow" 'BEGIN {
    for (i = 0; i < n; i++) {
      f = out "/d" i ".md"
      printf "# document %d\n", i > f
      for (k = 1; k <= r; k++) printf "line %d of document %d, round %d\n", k, i, k > f
      close(f)
    }
  }'
}

start=$(date -u -d 2024-01-01T08:00:00 +%s)
for ((r = 1; r <= versions; r++)); do
  write_round "$r"
  (
    cd "$dir/checkout"
    [ "$r" -eq 1 ] && fossil add "./$key_dir" >/dev/null
    fossil commit --no-warnings --allow-older \
      --date-override "$(date -u -d "@$((start + (r - 1) * 86400))" +%Y-%m-%dT%H:%M:%S)" \
      -m "[scan] $key_dir/d0.md
round $r of $versions" >/dev/null
  )
done

# The documents themselves, as they stand after the last round.
cp "$shadow"/*.md "$docs_dir/"

awk -v n="$docs" -v d="$docs_dir" 'BEGIN {
  printf "["
  for (i = 0; i < n; i++) {
    printf "%s\n  {\n    \"path\": \"%s/d%d.md\",\n    \"deleted\": %s,\n", (i ? "," : ""), d, i,
      (i % 50 == 49 ? "true" : "false")
    printf "    \"missing\": 0,\n    \"last_seen\": null\n  }"
  }
  printf "\n]\n"
}' >"$dir/registry.json"

if [ "$with_index" = yes ]; then
  # The cache's own schema, filled through Fossil's SQL shell in one run.
  (cd "$dir/checkout" && fossil sql "ATTACH '$dir/index.db' AS ix;
CREATE TABLE ix.meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE ix.versions(key TEXT NOT NULL, uuid TEXT NOT NULL, mtime REAL NOT NULL, epoch INTEGER NOT NULL, mid INTEGER NOT NULL, name TEXT, hidden INTEGER NOT NULL DEFAULT 0, comment TEXT NOT NULL DEFAULT '', added INTEGER, removed INTEGER, PRIMARY KEY(key, uuid));
CREATE INDEX ix.idx_versions_order ON versions(key, mtime DESC, mid DESC);
INSERT INTO ix.versions SELECT filename.name, blob.uuid, event.mtime,
  CAST(strftime('%s',event.mtime) AS INTEGER), mlink.mid, NULL, 0,
  replace(event.comment,char(13),''), CASE WHEN mlink.pid=0 THEN 2 ELSE 1 END, 0
  FROM mlink JOIN blob ON mlink.mid=blob.rid JOIN event ON event.objid=mlink.mid
  JOIN filename ON mlink.fnid=filename.fnid WHERE mlink.fid>0 AND event.type='ci';
INSERT INTO ix.meta VALUES('schema_version','1'),
  ('wm_event_count',(SELECT count(*) FROM event)),
  ('wm_max_objid',(SELECT COALESCE(MAX(objid),0) FROM event)),
  ('wm_tagxref',(SELECT count(*) FROM tagxref));" >/dev/null)
fi

echo "$dir: $docs documents in $docs_dir x $versions versions (index.db made: $with_index)"
