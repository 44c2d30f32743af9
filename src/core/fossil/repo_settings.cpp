#include "core/fossil/repo_settings.h"

#include "core/fossil/fossil_runner.h"
#include "core/support/sqlite_db.h"

namespace tw {
namespace {

// Reads the setting straight from the repository file: a process start of
// Fossil on every check would cost more than the check is worth.
bool checksum_already_off(SqliteDb& db) {
  auto stmt = db.prepare("SELECT value FROM config WHERE name='repo-cksum'");
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  if (auto number = stmt->column_int64(0)) return *number == 0;
  auto value = stmt->column_optional_text(0);
  if (!value || !*value) return false;
  return **value == "0" || **value == "off" || **value == "no" || **value == "false";
}

}  // namespace

Status ensure_repo_checksum_off(const VaultPaths& paths) {
  auto db = SqliteDb::open_read_only(paths.repo);
  if (db) {
    (void)db->set_busy_timeout(1000);
    if (checksum_already_off(*db)) return ok();
  }
  TW_TRY(fossil_run(paths.checkout, {"settings", "repo-cksum", "0"}));
  return ok();
}

Status ensure_repo_checksum_off(const VaultPaths& paths, SqliteDb& repo) {
  if (checksum_already_off(repo)) return ok();
  TW_TRY(fossil_run(paths.checkout, {"settings", "repo-cksum", "0"}));
  return ok();
}

}  // namespace tw
