// Which documents Fossil's checkout manages, read from the checkout's own
// SQLite file instead of asking Fossil: a recording would otherwise start a
// process only to learn that nothing needs adding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

// True when the checkout holds `key` and it is not marked for removal; a
// document marked removed (a deletion whose commit never came) must be added
// again, or its next commit would store the removal.
Result<bool> checkout_manages(const VaultPaths& paths, const std::string& key);

// One file of the checkout as Fossil keeps it.
struct CheckoutEntry {
  std::string name;        // its Fossil name
  bool committed = false;  // false: added, never committed
  bool removed = false;    // marked for removal, not committed yet
};

// The file of Fossil name `name`, when the checkout holds it.
Result<std::optional<CheckoutEntry>> checkout_entry(const VaultPaths& paths, std::string_view name);

// The files the checkout holds below the folder `name` (a Fossil name),
// in name order.
Result<std::vector<CheckoutEntry>> checkout_entries_below(const VaultPaths& paths,
                                                          std::string_view name);

// The files added to the checkout whose commit never came (a writer killed
// between the two, a commit refused by a full disk).
Result<std::vector<CheckoutEntry>> checkout_pending_adds(const VaultPaths& paths);

}  // namespace tw
