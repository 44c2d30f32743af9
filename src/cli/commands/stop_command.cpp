/*
 * Runs the stop command: opens the vault and has stop_daemon end the daemon, collecting its report
 * and printing it escaped through print_escaped.
 */
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/daemon/daemon_control.h"
#include "platform/process_ender.h"

namespace tw::cli {

Status run_command(const StopCmd&, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto vault, open_vault());
  platform::OwnProgramEnder ender;
  return print_escaped(ctx.out, [&](std::ostream& out) {
    return stop_daemon(vault, ender, out, DaemonControlTimings{});
  });
}

}  // namespace tw::cli
