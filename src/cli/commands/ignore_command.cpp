#include "cli/commands/commands.h"
#include "cli/commands/not_built.h"

namespace tw::cli {

Status run_command(const IgnoreCmd&, CommandContext&) {
  return not_built("ignore");
}

}  // namespace tw::cli
