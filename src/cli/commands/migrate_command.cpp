#include "cli/commands/commands.h"

namespace tw::cli {

// The work was done by the check that every run starts with.
Status run_command(const MigrateCmd&, CommandContext& ctx) {
  ctx.out << "○ 迁移体检完成(幂等,重复执行无副作用)\n";
  return ok();
}

}  // namespace tw::cli
