/*
 * Syncs the history index cache and then runs a caller's read on it, rebuilding the cache at most
 * once when SQLite reports damage.
 */
#include "core/index_reader.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/index_cache.h"

namespace tw {

Status read_index(const VaultPaths& paths, const std::function<Status(SqliteDb&)>& read) {
  for (bool rebuilt = false;; rebuilt = true) {
    int failure = 0;
    Status done = [&]() -> Status {
      auto db = open_index_recovering(paths.index);
      if (!db) return std::move(db).error();
      db->forget_failure();
      Status s = sync_index_into(paths, *db);
      if (s) s = read(*db);
      failure = db->last_failure();
      return s;
    }();
    if (done) return done;
    // Damage deletes the index files and loops with rebuilt set, so a second damage report falls
    // through.
    if (sqlite_code_is_damage(failure) && !rebuilt) {
      remove_index_files(paths.index);
      continue;
    }
    // Busy or absent SQLite failures return unchanged; others gain the index path.
    if (failure != 0 && !sqlite_code_is_busy(failure)) {
      return std::move(done).error().context(
          fmt::format("历史索引缓存 {} 出错", path_text(paths.index)));
    }
    return done;
  }
}

}  // namespace tw
