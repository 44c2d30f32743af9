/*
 * Opens the vault and holds it open; failures are reported through the vault's own shown paths.
 */
#include "app/commands/held_vault.h"

namespace tw::gui::cmd {

Result<VaultPaths> open_held_vault() {
  TW_TRY_ASSIGN(auto named, open_vault());
  return hold_vault(named);
}

ErrPayload held_vault_failure(const VaultPaths& vault, const Error& error) {
  return core_failure(vault.shown(error));
}

}  // namespace tw::gui::cmd
