#include "core/repo_settings.h"

#include <sqlite3.h>

#include "core/fossil_runner.h"

namespace tw {
namespace {

// Reads the setting straight from the repository file: a process start of
// Fossil on every command would cost more than the check is worth.
bool checksum_already_off(const VaultPaths& paths) {
  sqlite3* db = nullptr;
  const std::string uri = "file:" + paths.repo.string() + "?mode=ro";
  bool off = false;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM config WHERE name='repo-cksum'", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const std::string value = v ? v : "";
      off = value == "0" || value == "off" || value == "no" || value == "false";
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return off;
}

}  // namespace

Status ensure_repo_checksum_off(const VaultPaths& paths) {
  if (checksum_already_off(paths)) return ok();
  auto set = fossil_run(paths.checkout, {"settings", "repo-cksum", "0"});
  if (!set) return std::move(set).error();
  return ok();
}

}  // namespace tw
