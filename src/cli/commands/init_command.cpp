/*
 * Runs the init command: creates the vault through init_vault and prints the repository and shadow
 * checkout paths from its report, escaped for the terminal.
 */
#include <fmt/format.h>

#include "base/path_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/setup/vault_init.h"

namespace tw::cli {

Status run_command(const InitCmd&, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto report, init_vault());
  ctx.out << fmt::format("✔ vault 已创建:{}\n", terminal_text(path_text(report.repo)));
  ctx.out << fmt::format("  影子工作区:{}\n", terminal_text(path_text(report.checkout)));
  return ok();
}

}  // namespace tw::cli
