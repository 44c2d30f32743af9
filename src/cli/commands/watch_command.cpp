#include "cli/commands/commands.h"
#include "cli/commands/not_built.h"

namespace tw::cli {

Status run_command(const WatchCmd&, CommandContext&) {
  return not_built("watch");
}

}  // namespace tw::cli
