/*
 * Runs the daemon loop in the foreground with real dependencies.
 */
#include "cli/commands/commands.h"
#include "core/daemon/daemon_loop.h"

namespace tw::cli {

Status run_command(const DaemonCmd&, CommandContext&) {
  return daemon_main(real_daemon_deps());
}

}  // namespace tw::cli
