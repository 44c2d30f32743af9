#include "cli/commands/commands.h"
#include "core/daemon_control.h"
#include "platform/process_ender.h"

namespace tw::cli {

Status run_command(const StopCmd&, CommandContext& ctx) {
  auto vault = open_vault();
  if (!vault) return std::move(vault).error();
  platform::OwnProgramEnder ender;
  return stop_daemon(*vault, ender, ctx.out, DaemonControlTimings{});
}

}  // namespace tw::cli
