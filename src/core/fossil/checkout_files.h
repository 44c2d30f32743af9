// Which documents Fossil's checkout manages, read from the checkout's own
// SQLite file instead of asking Fossil: a recording would otherwise start a
// process only to learn that nothing needs adding.
#pragma once

#include <string>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

// True when the checkout holds `key` and it is not marked for removal; a
// document marked removed (a deletion whose commit never came) must be added
// again, or its next commit would store the removal.
Result<bool> checkout_manages(const VaultPaths& paths, const std::string& key);

}  // namespace tw
