// The versions of one document as the cache holds them, in the shape the
// version selector reads.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "core/fossil/fossil_queries.h"
#include "core/vault/vault_paths.h"

namespace tw {

// Brings the cache up to date and returns every version of `key`, newest
// first, hidden ones included.
Result<std::vector<HistoryRow>> cached_history(const VaultPaths& paths, const std::string& key);

}  // namespace tw
