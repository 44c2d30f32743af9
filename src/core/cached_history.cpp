/*
 * Returns a document's version history as HistoryRow values, read from the index after sync_index
 * brings it up to date.
 */
#include "core/cached_history.h"

#include "core/index_cache.h"

namespace tw {

Result<std::vector<HistoryRow>> cached_history(const VaultPaths& paths, const std::string& key) {
  auto db = sync_index(paths);
  if (!db) return std::move(db).error();
  auto versions = index_versions(*db, key);
  if (!versions) return std::move(versions).error();
  std::vector<HistoryRow> rows;
  rows.reserve(versions->size());
  // Each IndexVersion is moved from, since the local versions result is dropped on return.
  for (IndexVersion& v : *versions) {
    rows.push_back(
        HistoryRow{std::move(v.uuid), v.epoch, std::move(v.name), v.hidden, std::move(v.comment)});
  }
  return rows;
}

}  // namespace tw
