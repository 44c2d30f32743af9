#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/daemon/daemon_control.h"
#include "platform/environment.h"

namespace tw::cli {

Status run_command(const StartCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto vault, open_vault());
  // The daemon is this very program, run with "daemon".
  return print_escaped(ctx.out, [&](std::ostream& out) {
    return start_daemon(vault, platform::self_exe_path(), cmd.boot, out, DaemonControlTimings{});
  });
}

}  // namespace tw::cli
