/*
 * Runs the unwatch command: removes a folder from the watch list and reports how many list entries
 * went. When unwatch_folder returns no count, it reports that the folder was not watched.
 */
#include <fmt/format.h>

#include "base/path_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/record/watch_folders.h"

namespace tw::cli {

Status run_command(const UnwatchCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto dropped, unwatch_folder(*ctx.vault, cmd.path));
  const std::string shown = terminal_text(path_text(cmd.path));
  if (!dropped) {
    ctx.out << fmt::format("○ 不在守望名单:{}\n", shown);
    return ok();
  }
  ctx.out << fmt::format("✔ 已取消守望 {}(移除名单条目 {} 个;历史保留,restore 仍可用)\n", shown,
                         *dropped);
  return ok();
}

}  // namespace tw::cli
