// Reading the version cache with its repair: the cache is a copy, so damage
// found anywhere (at open, during the sync or during the read) costs a
// rebuild, never a failed listing; a cache this process may not write is
// read without writing anything.
#pragma once

#include <functional>

#include "base/error.h"
#include "core/support/sqlite_db.h"
#include "core/vault/vault_paths.h"

namespace tw {

// Opens and syncs index.db, then runs `read` on it. When SQLite reports the
// file damaged, or a read finds a value of another type than the cache
// stores or fewer versions than the summary counts, the cache is deleted and
// everything runs once more. When this process may not
// write the file or its folder (a read-only mount, another user's data
// folder), a current cache is read as it is, and a stale or missing one is
// brought up to date in a copy in memory; the same holds for a damaged
// cache that cannot be deleted. When the cache or the repository is busy
// (other readers, a commit under way), everything runs again after a
// growing pause, for up to 120 s. A full disk or an I/O error keeps the
// cache, and the error names the file.
Status read_index(const VaultPaths& paths, const std::function<Status(SqliteDb&)>& read);

}  // namespace tw
