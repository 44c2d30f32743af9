#include "core/history/cached_history.h"

#include "core/history/index_cache.h"
#include "core/history/index_reader.h"

namespace tw {

Result<std::vector<HistoryRow>> cached_history(const VaultPaths& paths, const std::string& key) {
  std::vector<IndexVersion> versions;
  Status read = read_index(paths, [&](SqliteDb& db) -> Status {
    auto found = index_versions(db, key);
    if (!found) return std::move(found).error();
    versions = std::move(*found);
    return ok();
  });
  if (!read) return std::move(read).error();
  std::vector<HistoryRow> rows;
  rows.reserve(versions.size());
  for (IndexVersion& v : versions) {
    rows.push_back(
        HistoryRow{std::move(v.uuid), v.epoch, std::move(v.name), v.hidden, std::move(v.comment)});
  }
  return rows;
}

}  // namespace tw
