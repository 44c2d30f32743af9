#include "core/history/index_reader.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/fossil/repository_db.h"
#include "core/history/index_cache.h"
#include "core/support/busy_wait.h"

namespace tw {

Status read_index(const VaultPaths& paths, const std::function<Status(SqliteDb&)>& read) {
  // Other readers syncing the cache and writers committing to the
  // repository hold the files for moments; with many of them at once, and a
  // commit of many MiB, the moments add up to seconds.
  BusyWait busy(kHeldDatabasePatience);
  for (bool rebuilt = false;;) {
    // SQLite's code for a failure on the cache's connection, and whether
    // opening the cache or reading the repository found the file held.
    int failure = 0;
    bool held = false;
    Status done = [&]() -> Status {
      int open_failure = 0;
      auto db = open_index_recovering(paths.index, &open_failure);
      if (!db) {
        held = sqlite_code_is_busy(open_failure);
        return std::move(db).error();
      }
      db->forget_failure();
      auto repo = RepositoryDb::open(paths);
      if (!repo) return std::move(repo).error().context("读仓库水位线失败");
      Status s = sync_index_into(paths, *db, *repo);
      if (!s) held = sqlite_code_is_busy(repo->last_failure());
      if (s) s = read(*db);
      failure = db->last_failure();
      return s;
    }();
    if (done) return done;
    if ((held || sqlite_code_is_busy(failure)) && busy.again()) continue;
    if (sqlite_code_is_damage(failure) && !rebuilt) {
      remove_index_files(paths.index);
      rebuilt = true;
      continue;
    }
    if (failure != 0 && !sqlite_code_is_busy(failure)) {
      return std::move(done).error().context(
          fmt::format("历史索引缓存 {} 出错", path_text(paths.index)));
    }
    return done;
  }
}

}  // namespace tw
