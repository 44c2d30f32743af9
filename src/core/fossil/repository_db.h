// Reads of vault.fossil that need no Fossil run. The repository is an SQLite
// database: opened with a busy timeout, a commit under way only makes a read
// wait, and nothing here writes to it (SQLite itself may roll back a commit
// that a killed Fossil left unfinished).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/fossil/fossil_queries.h"
#include "core/support/sqlite_db.h"
#include "core/vault/vault_paths.h"

namespace tw {

// How long a connection to the repository or the version cache waits for
// another process's lock before SQLite answers busy: 5 s, long enough to
// outlast a large commit's final write, short enough that a file held by a
// stray process fails the read instead of hanging it. For tests only,
// TARNWICK_SQLITE_BUSY_MS shortens it, so that a file held longer than that
// need not be held for seconds.
int busy_timeout_ms();

class RepositoryDb {
 public:
  static Result<RepositoryDb> open(const VaultPaths& paths);

  // The counters a cache compares to tell whether the repository changed.
  Result<FossilWatermark> watermark();

  // The rows a cache synced up to check-in `after_objid` and tag row
  // `after_tag_row` needs (-1 for both: every row), with the highest tag row
  // and the number of pairs, all from one snapshot of the repository.
  Result<FileVersionDelta> file_versions_since(int64_t after_objid, int64_t after_tag_row);

  // The repository's own Fossil user: the first login with setup rights,
  // the one `fossil init` made. None when there is no such login.
  Result<std::optional<std::string>> setup_user();

  // The check-in time of the newest version of `key` (its removal included);
  // none when the repository holds no version of it.
  Result<std::optional<std::chrono::system_clock::time_point>> newest_version_time(
      const std::string& key);

  // SQLite's code for the most recent failed read; SQLITE_OK before any.
  int last_failure() const { return db_.last_failure(); }

  // The connection, for readers of their own.
  SqliteDb& sqlite() { return db_; }

 private:
  explicit RepositoryDb(SqliteDb db) : db_(std::move(db)) {}
  SqliteDb db_;
};

// Fossil's check-in times are Julian day numbers.
std::chrono::system_clock::time_point julian_day_to_time(double julian_day);

}  // namespace tw
