/*
 * Reads and rewrites the repository name that Fossil keeps in the vvar table of the checkout's
 * SQLite anchor file, under the name 'repository'. anchor_repository_relative first checks that an
 * anchor exists, then opens it through open_anchor, reads the name, and rewrites it only when it
 * differs from kRelativeRepository.
 */
#include "core/vault/checkout_anchor.h"

#include <optional>
#include <string>

#include "platform/files.h"

namespace tw {
namespace {

Result<std::optional<std::string>> named_repository(SqliteDb& db) {
  TW_TRY_ASSIGN(auto stmt, db.prepare("SELECT value FROM vvar WHERE name='repository'"));
  TW_TRY_ASSIGN(auto row, stmt.step());
  // A missing row gives an empty optional rather than an error, so the caller leaves such a
  // checkout alone.
  if (!row) return std::optional<std::string>();
  TW_TRY_ASSIGN(auto value, stmt.column_text(0));
  return std::optional<std::string>(std::move(value));
}

}  // namespace

void remove_anchor_files(const std::filesystem::path& root) {
  (void)platform::remove_file(root / "checkout" / "_FOSSIL_");
  (void)platform::remove_file(root / "checkout" / ".fslckout");
}

bool has_anchor_file(const std::filesystem::path& root) {
  return platform::exists(root / "checkout" / "_FOSSIL_") ||
         platform::exists(root / "checkout" / ".fslckout");
}

Result<SqliteDb> open_anchor(const VaultPaths& paths) {
  std::filesystem::path file = paths.checkout / ".fslckout";
  // .fslckout is preferred; when it is absent, _FOSSIL_ is taken without a second existence check.
  if (!platform::exists(file)) file = paths.checkout / "_FOSSIL_";
  // Writable, so that SQLite can roll back what a killed Fossil left.
  TW_TRY_ASSIGN(auto db, SqliteDb::open(file, /*create=*/false));
  // A busy timeout lets the open wait for a Fossil process that holds the database instead of
  // failing at once.
  TW_TRY(db.set_busy_timeout(2000));
  return db;
}

Status anchor_repository_relative(const VaultPaths& paths) {
  if (!has_anchor_file(paths.root)) return ok();
  TW_TRY_ASSIGN(auto db, open_anchor(paths));
  TW_TRY_ASSIGN(auto named, named_repository(db));
  if (!named || *named == kRelativeRepository) return ok();
  TW_TRY_ASSIGN(auto stmt, db.prepare("UPDATE vvar SET value=?1 WHERE name='repository'"));
  TW_TRY(stmt.bind_text(1, kRelativeRepository));
  TW_TRY_ASSIGN(auto done, stmt.step());
  (void)done;
  return ok();
}

}  // namespace tw
