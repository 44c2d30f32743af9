#include <fmt/format.h>

#include "base/path_text.h"
#include "cli/commands/commands.h"
#include "core/registration.h"
#include "core/vault_key.h"
#include "core/watch_folders.h"

namespace tw::cli {

Status run_command(const UnwatchCmd& cmd, CommandContext& ctx) {
  // One absolute form for both lists: the registry holds absolute paths, so a
  // relative PATH would otherwise leave its entries behind.
  auto absolute = abs_path(cmd.path);
  if (!absolute) return std::move(absolute).error();
  auto removed = unwatch_dir(*ctx.vault, *absolute);
  if (!removed) return std::move(removed).error();
  if (!*removed) {
    ctx.out << fmt::format("○ 不在守望名单:{}\n", path_text(cmd.path));
    return ok();
  }
  auto dropped = unregister_under_dir(*ctx.vault, *absolute);
  if (!dropped) return std::move(dropped).error();
  ctx.out << fmt::format("✔ 已取消守望 {}(移除名单条目 {} 个;历史保留,restore 仍可用)\n",
                         path_text(cmd.path), *dropped);
  return ok();
}

}  // namespace tw::cli
