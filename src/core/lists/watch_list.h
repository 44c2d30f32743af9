// watch.json: the watched folders, in the order they were added.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

class VaultLock;

using WatchList = std::vector<std::string>;

// Empty when the file does not exist; an error when it cannot be read or
// does not parse.
Result<WatchList> load_watch_list(const VaultPaths& paths);
// Written only while `lock` is still this holder's (VaultLock::still_ours).
Status save_watch_list(const VaultPaths& paths, const WatchList& list, const VaultLock& lock);

}  // namespace tw
