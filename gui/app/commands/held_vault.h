// The vault as a command that writes it works with: held open, so that all
// it writes reaches the data folder it opened, and its failures told with
// the data folder's own name.
#pragma once

#include "app/command/err_payload.h"
#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw::gui::cmd {

// open_vault(), held open (hold_vault).
Result<VaultPaths> open_held_vault();

// core_failure() of an error met over `vault`, its paths named as people
// know them.
ErrPayload held_vault_failure(const VaultPaths& vault, const Error& error);

}  // namespace tw::gui::cmd
