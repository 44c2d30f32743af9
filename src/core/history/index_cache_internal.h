// What the files of the version cache share and nothing else uses: the
// checked open that both the plain and the recovering open run, the meta
// table's writes and numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/support/sqlite_db.h"

namespace tw::index_cache_internal {

namespace fs = std::filesystem;

Status meta_write(SqliteDb& db, const std::string& key, const std::string& value);

// The open, with whether its failure means the file itself is damaged: only
// then may the caller delete it. A database that another connection holds
// is never damaged. `failure` is SQLite's code for the failure, if any.
struct OpenAttempt {
  Result<SqliteDb> db;
  bool damaged = false;
  int failure = 0;
};

// Opens the cache at `path` and brings its schema to the current version.
OpenAttempt open_checked(const fs::path& path);

// Sets up an open connection to the cache and brings its schema to the
// current version; a current schema is only read.
OpenAttempt check_opened(SqliteDb db);

}  // namespace tw::index_cache_internal
