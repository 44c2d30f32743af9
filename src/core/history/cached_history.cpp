/*
 * Reads one document's cached versions through read_index and turns each into a HistoryRow, newest
 * mtime first, dropping their added and removed line counts.
 */
#include "core/history/cached_history.h"

#include "core/history/index_cache.h"
#include "core/history/index_reader.h"

namespace tw {

Result<std::vector<HistoryRow>> cached_history(const VaultPaths& paths, const std::string& key) {
  std::vector<IndexVersion> versions;
  TW_TRY(read_index(paths, [&](SqliteDb& db) -> Status {
    TW_TRY_ASSIGN(auto found, index_versions(db, key));
    versions = std::move(found);
    return ok();
  }));
  std::vector<HistoryRow> rows;
  rows.reserve(versions.size());
  // Strings are moved out of each version, since versions is not read again.
  for (IndexVersion& v : versions) {
    rows.push_back(
        HistoryRow{std::move(v.uuid), v.epoch, std::move(v.name), v.hidden, std::move(v.comment)});
  }
  return rows;
}

}  // namespace tw
