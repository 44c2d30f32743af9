#include "core/fossil/checkout_files.h"

#include "core/support/sqlite_db.h"
#include "core/vault/fossil_name.h"
#include "platform/files.h"

namespace tw {
namespace {

Result<SqliteDb> open_checkout_db(const VaultPaths& paths) {
  fs::path file = paths.checkout / ".fslckout";
  if (!platform::exists(file)) file = paths.checkout / "_FOSSIL_";
  // Writable, so that SQLite can roll back what a killed Fossil left; this
  // only reads.
  auto db = SqliteDb::open(file, /*create=*/false);
  if (!db) return std::move(db).error();
  if (Status s = db->set_busy_timeout(2000); !s) return std::move(s).error();
  return db;
}

// Rows of "SELECT pathname, rid, deleted ..." as entries.
Result<std::vector<CheckoutEntry>> read_entries(SqliteStmt& stmt) {
  std::vector<CheckoutEntry> entries;
  while (true) {
    auto row = stmt.step();
    if (!row) return std::move(row).error();
    if (!*row) return entries;
    auto name = stmt.column_text(0);
    if (!name) return std::move(name).error();
    auto rid = stmt.column_int64(1);
    if (!rid) return std::move(rid).error();
    auto deleted = stmt.column_int64(2);
    if (!deleted) return std::move(deleted).error();
    entries.push_back(CheckoutEntry{std::move(*name), *rid != 0, *deleted != 0});
  }
}

}  // namespace

Result<bool> checkout_manages(const VaultPaths& paths, const std::string& key) {
  auto db = open_checkout_db(paths);
  if (!db) return std::move(db).error();
  auto stmt = db->prepare("SELECT deleted FROM vfile WHERE pathname=?1");
  if (!stmt) return std::move(stmt).error();
  if (Status s = stmt->bind_text(1, fossil_name(key)); !s) return std::move(s).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return false;
  auto deleted = stmt->column_int64(0);
  if (!deleted) return std::move(deleted).error();
  return *deleted == 0;
}

Result<std::optional<CheckoutEntry>> checkout_entry(const VaultPaths& paths,
                                                    std::string_view name) {
  auto db = open_checkout_db(paths);
  if (!db) return std::move(db).error();
  auto stmt = db->prepare("SELECT pathname, rid, deleted FROM vfile WHERE pathname=?1");
  if (!stmt) return std::move(stmt).error();
  if (Status s = stmt->bind_text(1, std::string(name)); !s) return std::move(s).error();
  auto entries = read_entries(*stmt);
  if (!entries) return std::move(entries).error();
  if (entries->empty()) return std::optional<CheckoutEntry>();
  return std::optional<CheckoutEntry>(std::move(entries->front()));
}

Result<std::vector<CheckoutEntry>> checkout_entries_below(const VaultPaths& paths,
                                                          std::string_view name) {
  auto db = open_checkout_db(paths);
  if (!db) return std::move(db).error();
  // "name/" up to, not including, "name0": '0' follows '/' in byte order.
  auto stmt = db->prepare(
      "SELECT pathname, rid, deleted FROM vfile WHERE pathname>?1 AND pathname<?2 "
      "ORDER BY pathname");
  if (!stmt) return std::move(stmt).error();
  if (Status s = stmt->bind_text(1, std::string(name) + "/"); !s) return std::move(s).error();
  if (Status s = stmt->bind_text(2, std::string(name) + "0"); !s) return std::move(s).error();
  return read_entries(*stmt);
}

Result<std::vector<CheckoutEntry>> checkout_pending_adds(const VaultPaths& paths) {
  auto db = open_checkout_db(paths);
  if (!db) return std::move(db).error();
  auto stmt = db->prepare("SELECT pathname, rid, deleted FROM vfile WHERE rid=0 ORDER BY pathname");
  if (!stmt) return std::move(stmt).error();
  return read_entries(*stmt);
}

}  // namespace tw
