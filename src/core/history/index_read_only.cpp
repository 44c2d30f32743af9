// The cache for a reader that may not write it (a data folder mounted
// read-only, or another user's): the file read as it is, or a copy in memory
// that a sync may change without touching the disk.
#include <fmt/format.h>

#include <utility>

#include "base/path_text.h"
#include "core/fossil/repository_db.h"
#include "core/history/index_cache.h"
#include "core/history/index_cache_internal.h"
#include "platform/files.h"

namespace tw {

using index_cache_internal::check_opened;
using index_cache_internal::OpenAttempt;

namespace {

bool is_link(const fs::path& path) {
  auto self = platform::link_info(path);
  return self && self->kind == platform::FileKind::symlink;
}

// The file opened for reading, schema unchecked: shared with its writers
// when SQLite can reach its write-ahead log, else as a file nobody changes
// (without a folder to write in, SQLite cannot set up the log's shared
// memory). `failure` as for SqliteDb::open.
Result<SqliteDb> open_file(const fs::path& path, int* failure) {
  *failure = 0;
  // Only read, but a link in its place would still show another file's rows.
  if (is_link(path)) return Error(path_text(path) + " 是符号链接").context("打开历史索引缓存失败");
  auto shared = SqliteDb::open_read_only(path, failure);
  if (shared) {
    (void)shared->set_busy_timeout(busy_timeout_ms());
    // The log is reached at the first read.
    Status read = shared->exec("SELECT count(*) FROM sqlite_schema");
    if (read) return shared;
    *failure = shared->last_failure();
    if (!sqlite_code_is_unwritable(*failure)) {
      return std::move(read).error().context("打开历史索引缓存失败");
    }
  } else if (!sqlite_code_is_unwritable(*failure)) {
    return std::move(shared).error().context("打开历史索引缓存失败");
  }
  auto unchanging = SqliteDb::open_unchanging(path, failure);
  if (!unchanging) return std::move(unchanging).error().context("打开历史索引缓存失败");
  return unchanging;
}

}  // namespace

Result<SqliteDb> open_index_read_only(const fs::path& path, int* failure) {
  int code = 0;
  auto db = open_file(path, &code);
  if (!db) {
    if (failure) *failure = code;
    return db;
  }
  OpenAttempt checked = check_opened(std::move(*db));
  if (failure) *failure = checked.failure;
  return std::move(checked.db);
}

Result<SqliteDb> open_index_in_memory(const fs::path& path, bool copy, int* failure) {
  if (failure) *failure = 0;
  auto memory = SqliteDb::open_in_memory();
  if (!memory) return std::move(memory).error().context("打开内存中的历史索引缓存失败");
  if (copy) {
    // A file that cannot be read leaves the copy empty: it is then filled
    // from the repository. Only a file held by a writer is waited for.
    int code = 0;
    auto file = open_file(path, &code);
    if (file) {
      Status copied = file->copy_to(*memory);
      code = copied ? 0 : file->last_failure();
      if (!copied) {
        auto fresh = SqliteDb::open_in_memory();
        if (!fresh) return std::move(fresh).error().context("打开内存中的历史索引缓存失败");
        memory = std::move(fresh);
      }
    }
    if (sqlite_code_is_busy(code)) {
      if (failure) *failure = code;
      return Error(fmt::format("历史索引缓存 {} 正被占用", path_text(path)));
    }
  }
  // The copy's schema is brought up to date in memory.
  OpenAttempt checked = check_opened(std::move(*memory));
  if (failure) *failure = checked.failure;
  return std::move(checked.db);
}

}  // namespace tw
