// The cache for a reader that may not write it (a data folder mounted
// read-only, or another user's): the file read as it is, or a copy in memory
// that a sync may change without touching the disk.
#include <fmt/format.h>

#include <utility>

#include "base/path_text.h"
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

// The file for reading: shared with its writers when SQLite can reach its
// write-ahead log, else as a file nobody changes (without a folder to write
// in, SQLite cannot set up the log's shared memory).
OpenAttempt open_file_read_only(const fs::path& path) {
  // Only read, but a link in its place would still show another file's rows.
  if (is_link(path)) {
    return {Error(path_text(path) + " 是符号链接").context("打开历史索引缓存失败"), false};
  }
  OpenAttempt shared = [&path] {
    int failure = 0;
    auto db = SqliteDb::open_read_only(path, &failure);
    if (!db) {
      return OpenAttempt{std::move(db).error().context("打开历史索引缓存失败"), false, failure};
    }
    return check_opened(std::move(*db));
  }();
  if (shared.db || !sqlite_code_is_unwritable(shared.failure)) return shared;
  int failure = 0;
  auto db = SqliteDb::open_unchanging(path, &failure);
  if (!db) return {std::move(db).error().context("打开历史索引缓存失败"), false, failure};
  return check_opened(std::move(*db));
}

}  // namespace

Result<SqliteDb> open_index_read_only(const fs::path& path, int* failure) {
  OpenAttempt attempt = open_file_read_only(path);
  if (failure) *failure = attempt.failure;
  return std::move(attempt.db);
}

Result<SqliteDb> open_index_in_memory(const fs::path& path, bool copy, int* failure) {
  if (failure) *failure = 0;
  auto memory = SqliteDb::open_in_memory();
  if (!memory) return std::move(memory).error().context("打开内存中的历史索引缓存失败");
  if (copy) {
    // Failures to read the file leave the copy empty: it is then filled from
    // the repository. Only a file held by a writer is waited for.
    OpenAttempt file = open_file_read_only(path);
    int code = file.failure;
    if (file.db) {
      Status copied = file.db->copy_to(*memory);
      code = copied ? 0 : file.db->last_failure();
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
  OpenAttempt checked = check_opened(std::move(*memory));
  if (failure) *failure = checked.failure;
  return std::move(checked.db);
}

}  // namespace tw
