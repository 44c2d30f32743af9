#include "core/history/index_reader.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/fossil/repository_db.h"
#include "core/history/index_cache.h"
#include "core/support/busy_wait.h"
#include "platform/files.h"

namespace tw {
namespace {

// Where a reader finds the cache, from the most direct to the last resort.
enum class Reach {
  file,            // the file, kept up to date and repaired in place
  file_read_only,  // the file, only read: this process may not write it
  memory_copy,     // a copy in memory, brought up to date there
  memory_empty,    // an empty cache in memory, filled from the repository
};

Result<SqliteDb> open_at(Reach reach, const fs::path& path, int* failure) {
  switch (reach) {
    case Reach::file:
      return open_index_recovering(path, failure);
    case Reach::file_read_only:
      return open_index_read_only(path, failure);
    case Reach::memory_copy:
      return open_index_in_memory(path, /*copy=*/true, failure);
    case Reach::memory_empty:
      break;
  }
  return open_index_in_memory(path, /*copy=*/false, failure);
}

// A value of another type than the cache stores can only come from a page
// that is not what it was written as: damage like any other.
bool damaged(int code) {
  return sqlite_code_is_damage(code) || sqlite_code_is_wrong_type(code);
}

bool gone(const fs::path& path) {
  return !platform::link_info(path);
}

}  // namespace

Status read_index(const VaultPaths& paths, const std::function<Status(SqliteDb&)>& read) {
  // Other readers syncing the cache and writers committing to the
  // repository hold the files for moments; with many of them at once, and a
  // commit of many MiB, the moments add up to seconds.
  BusyWait busy(kHeldDatabasePatience);
  Reach reach = Reach::file;
  // The first failure to open the cache, named when no way of reaching it
  // is left.
  std::optional<Error> first_open_error;
  for (bool rebuilt = false;;) {
    // SQLite's code for a failure on the cache's connection, the code of a
    // failed open, and whether opening the cache or reading the repository
    // found the file held.
    int failure = 0;
    int open_failure = 0;
    bool held = false;
    bool opened = false;
    Status done = [&]() -> Status {
      auto db = open_at(reach, paths.index, &open_failure);
      if (!db) {
        held = sqlite_code_is_busy(open_failure);
        if (!first_open_error) first_open_error = db.error();
        return std::move(db).error();
      }
      opened = true;
      db->forget_failure();
      auto repo = RepositoryDb::open(paths);
      if (!repo) return std::move(repo).error().context("读仓库水位线失败");
      // Only the file itself keeps the notes it took.
      const TakenNotes taken = reach == Reach::file ? TakenNotes::drop : TakenNotes::keep;
      Status s = sync_index_into(paths, *db, *repo, taken);
      if (!s) held = sqlite_code_is_busy(repo->last_failure());
      if (s) s = read(*db);
      failure = db->last_failure();
      return s;
    }();
    if (done) return done;
    if ((held || sqlite_code_is_busy(failure)) && busy.again()) continue;

    const int code = failure != 0 ? failure : open_failure;
    if (reach == Reach::file && sqlite_code_is_unwritable(code)) {
      reach = Reach::file_read_only;
      continue;
    }
    if (reach == Reach::file_read_only && sqlite_code_is_unwritable(code)) {
      reach = Reach::memory_copy;
      continue;
    }
    if (damaged(code) && reach != Reach::memory_empty) {
      if (reach == Reach::file && !rebuilt) {
        remove_index_files(paths.index);
        rebuilt = true;
        // A file that stays (its folder may not be written) is left as it
        // is and not read again.
        if (gone(paths.index)) continue;
      }
      reach = Reach::memory_empty;
      continue;
    }
    if (failure != 0 && !sqlite_code_is_busy(failure)) {
      return std::move(done).error().context(
          fmt::format("历史索引缓存 {} 出错", path_text(paths.index)));
    }
    // Something at its name that no way could open (a folder): named for
    // the user to delete, unless the repair already did.
    if (!opened && !held && !rebuilt) {
      return index_unopenable(std::move(done).error(), paths.index, *first_open_error);
    }
    return done;
  }
}

}  // namespace tw
