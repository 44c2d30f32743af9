// One handler per subcommand, all with the same shape, so that the
// dispatcher is one visit over the parsed command.
#pragma once

#include <ostream>

#include "base/error.h"
#include "cli/cli_command.h"
#include "core/vault/vault_paths.h"

namespace tw::cli {

// What dispatch hands to every handler: the stream for the report and, for vault-opening arms, the
// opened vault.
struct CommandContext {
  // A reference member, so a context cannot be reassigned and must not outlive the stream it was
  // built on.
  std::ostream& out;
  // The opened vault, for commands whose arm opens it first.
  const VaultPaths* vault = nullptr;
};

// A failed Status is printed by cli_main as one "✘ " line with exit code 1. ctx.vault is null for
// init, log, files, show, diff, blame, ui, status, start, stop, autostart, daemon and migrate,
// whose kOpensVault is false.
Status run_command(const InitCmd& cmd, CommandContext& ctx);
Status run_command(const RegisterCmd& cmd, CommandContext& ctx);
Status run_command(const WatchCmd& cmd, CommandContext& ctx);
Status run_command(const UnwatchCmd& cmd, CommandContext& ctx);
Status run_command(const IgnoreCmd& cmd, CommandContext& ctx);
Status run_command(const RecordCmd& cmd, CommandContext& ctx);
Status run_command(const LogCmd& cmd, CommandContext& ctx);
Status run_command(const FilesCmd& cmd, CommandContext& ctx);
Status run_command(const NameCmd& cmd, CommandContext& ctx);
Status run_command(const HideCmd& cmd, CommandContext& ctx);
Status run_command(const UnhideCmd& cmd, CommandContext& ctx);
Status run_command(const ShowCmd& cmd, CommandContext& ctx);
Status run_command(const DiffCmd& cmd, CommandContext& ctx);
Status run_command(const RestoreCmd& cmd, CommandContext& ctx);
Status run_command(const BlameCmd& cmd, CommandContext& ctx);
Status run_command(const UiCmd& cmd, CommandContext& ctx);
Status run_command(const StatusCmd& cmd, CommandContext& ctx);
Status run_command(const ScanCmd& cmd, CommandContext& ctx);
Status run_command(const StartCmd& cmd, CommandContext& ctx);
Status run_command(const StopCmd& cmd, CommandContext& ctx);
Status run_command(const AutostartCmd& cmd, CommandContext& ctx);
Status run_command(const DaemonCmd& cmd, CommandContext& ctx);
Status run_command(const MigrateCmd& cmd, CommandContext& ctx);

}  // namespace tw::cli
