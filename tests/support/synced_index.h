// The version cache opened as every reader opens it (a damaged file deleted
// and rebuilt once) and brought up to date with the repository, without the
// reader's pauses for a busy file: a test sees each failure at once.
#pragma once

#include <utility>

#include "core/fossil/repository_db.h"
#include "core/history/index_cache.h"

namespace tw::test {

inline Result<SqliteDb> synced_index(const VaultPaths& paths) {
  auto db = open_index_recovering(paths.index);
  if (!db) return db;
  auto repo = RepositoryDb::open(paths);
  if (!repo) return std::move(repo).error().context("读仓库水位线失败");
  if (Status s = sync_index_into(paths, *db, *repo); !s) return std::move(s).error();
  return db;
}

}  // namespace tw::test
