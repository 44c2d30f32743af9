// index.db: a disposable SQLite copy of every (document, check-in) pair of the
// repository with the lines each version added and removed, brought up to
// date by every reader before it lists anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/fossil/repository_db.h"
#include "core/history/line_count_notes.h"
#include "core/support/sqlite_db.h"
#include "core/vault/vault_paths.h"

namespace tw {

namespace fs = std::filesystem;

// One cached version of one key.
struct IndexVersion {
  std::string uuid;
  int64_t epoch = 0;
  std::optional<std::string> name;
  bool hidden = false;
  std::string comment;
  int64_t added = 0;    // 0 while not computed
  int64_t removed = 0;  // 0 while not computed

  bool operator==(const IndexVersion&) const = default;
};

// One key's aggregate over its cached versions.
struct IndexFileRow {
  std::string key;
  int64_t last_epoch = 0;
  uint32_t versions = 0;  // all rows
  uint32_t visible = 0;   // rows not hidden

  bool operator==(const IndexFileRow&) const = default;
};

// Line counts computed for one version, not yet stored.
struct LineStatsUpdate {
  std::string key;
  std::string uuid;
  uint64_t added = 0;
  uint64_t removed = 0;

  bool operator==(const LineStatsUpdate&) const = default;
};

// Opens or creates the cache at `path` in WAL mode and checks its schema; a
// schema version other than the current one drops and recreates the tables.
Result<SqliteDb> open_index(const fs::path& path);

// open_index, deleting a damaged file with its companions and trying once
// more. `failure`, when given, receives SQLite's code for a failure of the
// last open (SQLITE_OK when it opened or failed for a reason of its own).
Result<SqliteDb> open_index_recovering(const fs::path& path, int* failure = nullptr);

// Deletes the cache file at `path` and its write-ahead companions.
void remove_index_files(const fs::path& path);

// The error of a cache at `path` that could not be opened: it names the
// file for the user to delete, and the outermost message of the first
// failure (`first`); `cause` is the last failure.
Error index_unopenable(Error cause, const fs::path& path, const Error& first);

// The cache at `path` for a reader that may not write it: opened for reading
// only, nothing created or changed in its folder. A schema that is not
// current fails, as a write would. `failure` as for open_index_recovering.
Result<SqliteDb> open_index_read_only(const fs::path& path, int* failure = nullptr);

// A cache in this process's memory, for a reader that may not write the
// file at `path`: a copy of that file when `copy` is set and the file can be
// read, else empty. `failure` is SQLite's code when the file was held.
Result<SqliteDb> open_index_in_memory(const fs::path& path, bool copy, int* failure = nullptr);

// What a sync does with the line-count notes (line_count_notes) it took.
enum class TakenNotes {
  drop,  // removes their file: the cache file holds them now
  keep,  // leaves it: the cache synced is not the file, or not the only one
};

// Brings the open cache `db` up to date with the repository, read through
// `repo`.
Status sync_index_into(const VaultPaths& paths, SqliteDb& db, RepositoryDb& repo,
                       TakenNotes taken = TakenNotes::drop);

// The meta value stored under `key`, or nothing without a row.
Result<std::optional<std::string>> index_meta_get(SqliteDb& db, const std::string& key);

// The meta value under `key` as a decimal integer; -1 when missing or not a
// number.
Result<int64_t> index_meta_get_int(SqliteDb& db, const std::string& key);

// Every key's summary (from the file summary table), newest last_epoch first,
// equal epochs by key.
Result<std::vector<IndexFileRow>> index_file_list(SqliteDb& db);

// The cached versions of `key`, newest first.
Result<std::vector<IndexVersion>> index_versions(SqliteDb& db, const std::string& key);

// The line counts of every row lacking them, read through Fossil in
// `checkout`; keys in cache order, versions oldest first, then the rows
// counted from `notes`: a row a note names that stands where the note says
// (its document's oldest, or after another version) takes the note's counts
// without a read. Writes nothing.
Result<std::vector<LineStatsUpdate>> backfill_line_stats(const fs::path& checkout, SqliteDb& db,
                                                         const LineCountNotes& notes = {});

}  // namespace tw
