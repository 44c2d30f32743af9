#include "cli/commands/commands.h"
#include "cli/commands/not_built.h"

namespace tw::cli {

Status run_command(const UnwatchCmd&, CommandContext&) {
  return not_built("unwatch");
}

}  // namespace tw::cli
