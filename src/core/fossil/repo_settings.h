// Repository settings the vault relies on.
#pragma once

#include "base/error.h"
#include "core/support/sqlite_db.h"
#include "core/vault/vault_paths.h"

namespace tw {

// Turns off Fossil's whole-checkout checksum on commit (`repo-cksum`) unless
// the repository already has it off. Only tarnwick writes the shadow
// checkout, so that checksum buys nothing, and its cost grows with the number
// of documents.
Status ensure_repo_checksum_off(const VaultPaths& paths);
// The same, read through `repo`, a connection to the vault's repository
// already open.
Status ensure_repo_checksum_off(const VaultPaths& paths, SqliteDb& repo);

}  // namespace tw
