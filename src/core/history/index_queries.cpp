// The cache's reads for the listings: the file summaries and one key's
// versions.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/history/index_cache.h"

namespace tw {
namespace {

// Statement texts exactly as run.

constexpr std::string_view kFileSummaries =
    "SELECT key, last_epoch, total, visible FROM file_summary ORDER BY last_epoch DESC, key";
constexpr std::string_view kKeyTotal = "SELECT total FROM file_summary WHERE key=?1";
constexpr std::string_view kKeyVersions =
    "SELECT uuid, epoch, name, hidden, comment, COALESCE(added,0), COALESCE(removed,0) FROM "
    "versions WHERE key=?1 ORDER BY mtime DESC, mid DESC";

// A statement prepared with `params` bound as text, its failure under `what`.
Result<SqliteStmt> prepare_with_text(SqliteDb& db, std::string_view sql,
                                     const std::vector<std::string>& params, const char* what) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::move(stmt).error().context(what);
  for (size_t i = 0; i < params.size(); ++i) {
    if (Status s = stmt->bind_text(static_cast<int>(i) + 1, params[i]); !s) {
      return std::move(s).error().context(what);
    }
  }
  return stmt;
}

}  // namespace

Result<std::vector<IndexFileRow>> index_file_list(SqliteDb& db) {
  auto stmt = db.prepare(kFileSummaries);
  if (!stmt) return std::move(stmt).error().context("聚合文件清单失败");
  std::vector<IndexFileRow> out;
  TW_TRY(for_each_row(*stmt, [&](SqliteStmt& row) -> Status {
    TW_TRY_ASSIGN(auto key, row.column_text(0));
    TW_TRY_ASSIGN(auto last, row.column_int64(1));
    TW_TRY_ASSIGN(auto total, row.column_int64(2));
    TW_TRY_ASSIGN(auto visible, row.column_int64(3));
    // The counts keep their low 32 bits.
    out.push_back(IndexFileRow{std::move(key), last, static_cast<uint32_t>(total),
                               static_cast<uint32_t>(visible)});
    return ok();
  }));
  return out;
}

Result<std::vector<IndexVersion>> index_versions(SqliteDb& db, const std::string& key) {
  constexpr const char* kWhat = "读版本缓存失败";
  // One snapshot for the rows and the summary's count of them.
  auto snapshot = SqliteTransaction::begin(db, SqliteTransaction::Mode::read);
  if (!snapshot) return std::move(snapshot).error().context(kWhat);

  TW_TRY_ASSIGN(auto stmt, prepare_with_text(db, kKeyVersions, {key}, kWhat));
  std::vector<IndexVersion> out;
  TW_TRY(for_each_row(stmt, [&](SqliteStmt& row) -> Status {
    TW_TRY_ASSIGN(auto uuid, row.column_text(0));
    TW_TRY_ASSIGN(auto epoch, row.column_int64(1));
    TW_TRY_ASSIGN(auto name, row.column_optional_text(2));
    TW_TRY_ASSIGN(auto hidden, row.column_int64(3));
    TW_TRY_ASSIGN(auto comment, row.column_text(4));
    TW_TRY_ASSIGN(auto added, row.column_int64(5));
    TW_TRY_ASSIGN(auto removed, row.column_int64(6));
    out.push_back(IndexVersion{std::move(uuid), epoch, std::move(name), hidden != 0,
                               std::move(comment), added, removed});
    return ok();
  }));

  // The summary's triggers count every row in the same transaction as its
  // write, so the two agree in a sound file; a damaged page of the table or
  // of its index can lose rows without SQLite noticing.
  TW_TRY_ASSIGN(auto total, prepare_with_text(db, kKeyTotal, {key}, kWhat));
  auto found = total.step();
  if (!found) return std::move(found).error().context(kWhat);
  TW_TRY_ASSIGN(auto counted, *found ? total.column_int64(0) : Result<int64_t>(int64_t{0}));
  if (counted != static_cast<int64_t>(out.size())) {
    return db.damage(
        fmt::format("版本缓存与文件摘要不符:{} 有 {} 版,读到 {} 版", key, counted, out.size()));
  }
  return out;
}

}  // namespace tw
