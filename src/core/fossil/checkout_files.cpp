#include "core/fossil/checkout_files.h"

#include "core/support/sqlite_db.h"
#include "core/vault/fossil_name.h"
#include "platform/files.h"

namespace tw {

Result<bool> checkout_manages(const VaultPaths& paths, const std::string& key) {
  fs::path file = paths.checkout / ".fslckout";
  if (!platform::exists(file)) file = paths.checkout / "_FOSSIL_";
  // Writable, so that SQLite can roll back what a killed Fossil left; this
  // only reads.
  auto db = SqliteDb::open(file, /*create=*/false);
  if (!db) return std::move(db).error();
  if (Status s = db->set_busy_timeout(2000); !s) return std::move(s).error();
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

}  // namespace tw
