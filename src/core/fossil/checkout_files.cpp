/*
 * Answers questions about the checkout's files by querying the vfile table of the anchor database
 * directly, opening it once per call. Each query reads pathname, rid and deleted, and read_entries
 * turns the rows into entries: a zero rid means added but never committed, a non-zero deleted
 * means marked for removal.
 */
#include "core/fossil/checkout_files.h"

#include "core/support/sqlite_db.h"
#include "core/vault/checkout_anchor.h"
#include "core/vault/fossil_name.h"
#include "platform/files.h"

namespace tw {
namespace {

// Rows of "SELECT pathname, rid, deleted ..." as entries.
Result<std::vector<CheckoutEntry>> read_entries(SqliteStmt& stmt) {
  std::vector<CheckoutEntry> entries;
  while (true) {
    // Steps until no row is left; any step or column error ends the read and is returned, dropping
    // the entries gathered so far.
    TW_TRY_ASSIGN(auto row, stmt.step());
    if (!row) return entries;
    TW_TRY_ASSIGN(auto name, stmt.column_text(0));
    TW_TRY_ASSIGN(auto rid, stmt.column_int64(1));
    TW_TRY_ASSIGN(auto deleted, stmt.column_int64(2));
    entries.push_back(CheckoutEntry{std::move(name), rid != 0, deleted != 0});
  }
}

}  // namespace

Result<bool> checkout_manages(const VaultPaths& paths, const std::string& key) {
  TW_TRY_ASSIGN(auto db, open_anchor(paths));
  TW_TRY_ASSIGN(auto stmt, db.prepare("SELECT deleted FROM vfile WHERE pathname=?1"));
  // The key is looked up under its Fossil name; a missing row and a row marked deleted both give
  // false.
  TW_TRY(stmt.bind_text(1, fossil_name(key)));
  TW_TRY_ASSIGN(auto row, stmt.step());
  if (!row) return false;
  TW_TRY_ASSIGN(auto deleted, stmt.column_int64(0));
  return deleted == 0;
}

Result<std::optional<CheckoutEntry>> checkout_entry(const VaultPaths& paths,
                                                    std::string_view name) {
  TW_TRY_ASSIGN(auto db, open_anchor(paths));
  TW_TRY_ASSIGN(auto stmt,
                db.prepare("SELECT pathname, rid, deleted FROM vfile WHERE pathname=?1"));
  TW_TRY(stmt.bind_text(1, std::string(name)));
  TW_TRY_ASSIGN(auto entries, read_entries(stmt));
  if (entries.empty()) return std::optional<CheckoutEntry>();
  return std::optional<CheckoutEntry>(std::move(entries.front()));
}

Result<std::vector<CheckoutEntry>> checkout_entries_below(const VaultPaths& paths,
                                                          std::string_view name) {
  TW_TRY_ASSIGN(auto db, open_anchor(paths));
  // "name/" up to, not including, "name0": '0' follows '/' in byte order.
  TW_TRY_ASSIGN(
      auto stmt,
      db.prepare("SELECT pathname, rid, deleted FROM vfile WHERE pathname>?1 AND pathname<?2 "
                 "ORDER BY pathname"));
  // E.g. name "docs" selects "docs/a.md" and "docs/x/b.md" but neither "docs" itself nor
  // "docs-old/c.md", since '-' sorts before '/'.
  TW_TRY(stmt.bind_text(1, std::string(name) + "/"));
  TW_TRY(stmt.bind_text(2, std::string(name) + "0"));
  return read_entries(stmt);
}

Result<std::vector<CheckoutEntry>> checkout_pending_adds(const VaultPaths& paths) {
  TW_TRY_ASSIGN(auto db, open_anchor(paths));
  TW_TRY_ASSIGN(
      auto stmt,
      db.prepare("SELECT pathname, rid, deleted FROM vfile WHERE rid=0 ORDER BY pathname"));
  return read_entries(stmt);
}

}  // namespace tw
