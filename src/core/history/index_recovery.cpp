// The cache's repair: a damaged file is deleted with its companions and
// made again once.
#include <fmt/format.h>

#include <utility>

#include "base/path_text.h"
#include "core/history/index_cache.h"
#include "core/history/index_cache_internal.h"
#include "platform/files.h"

namespace tw {

using index_cache_internal::open_checked;
using index_cache_internal::OpenAttempt;

// Removal failures are ignored, so a file whose folder may not be written stays in place;
// read_index checks for this afterwards with gone().
void remove_index_files(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    (void)platform::remove_file(fs::path(path.native() + suffix));
  }
}

Result<SqliteDb> open_index_recovering(const fs::path& path, int* failure) {
  OpenAttempt first = open_checked(path);
  if (failure) *failure = first.failure;
  if (first.db) return std::move(first.db);
  // Only damage justifies deleting the file. A busy, unwritable or storage failure leaves the file
  // alone and returns the first error unchanged.
  if (!first.damaged) return std::move(first.db).error();
  remove_index_files(path);
  OpenAttempt again = open_checked(path);
  // `failure` now holds the retry's code, replacing the code of the first attempt.
  if (failure) *failure = again.failure;
  auto second = std::move(again.db);
  if (second) return second;
  // The retry's error becomes the cause. The first error's outermost message is quoted beside the
  // file's name.
  return index_unopenable(std::move(second).error(), path, first.db.error());
}

Error index_unopenable(Error cause, const fs::path& path, const Error& first) {
  return std::move(cause).context(
      fmt::format("历史索引缓存损坏且重建失败,可删除 {} 后重试(首次错误:{})", path_text(path),
                  first.message()));
}

}  // namespace tw
