#include "cli/commands/commands.h"
#include "core/daemon_control.h"
#include "platform/environment.h"

namespace tw::cli {

Status run_command(const StartCmd& cmd, CommandContext& ctx) {
  auto vault = open_vault();
  if (!vault) return std::move(vault).error();
  // The daemon is this very program, run with "daemon".
  return start_daemon(*vault, platform::self_exe_path(), cmd.boot, ctx.out, DaemonControlTimings{});
}

}  // namespace tw::cli
