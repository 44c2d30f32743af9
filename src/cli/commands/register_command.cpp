/*
 * Runs the register command: adds the file to the vault's registry through register_file. It then
 * prints the file's canonical path with a tick when the file was newly added, or a circle when it
 * was already listed.
 */
#include <fmt/format.h>

#include "base/path_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/record/registration.h"
#include "platform/files.h"

namespace tw::cli {

Status run_command(const RegisterCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto added, register_file(*ctx.vault, cmd.path));
  TW_TRY_ASSIGN(auto canon, platform::canonical(cmd.path));
  const std::string shown = terminal_text(path_text(canon));
  if (added) {
    ctx.out << fmt::format("✔ 已登记 {}\n", shown);
  } else {
    ctx.out << fmt::format("○ 已在名单 {}\n", shown);
  }
  return ok();
}

}  // namespace tw::cli
