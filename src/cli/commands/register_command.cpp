#include "cli/commands/commands.h"
#include "cli/commands/not_built.h"

namespace tw::cli {

Status run_command(const RegisterCmd&, CommandContext&) {
  return not_built("register");
}

}  // namespace tw::cli
