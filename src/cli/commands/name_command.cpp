#include <fmt/format.h>

#include "base/unicode_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/vault/vault_key.h"
#include "core/versions/version_tags.h"

namespace tw::cli {

Status run_command(const NameCmd& cmd, CommandContext& ctx) {
  auto absolute = abs_path(cmd.path);
  if (!absolute) return std::move(absolute).error();
  auto key = vault_key(*ctx.vault, *absolute);
  if (!key) return std::move(key).error();

  // The option checks come after the vault and the key, so that a missing
  // vault or an unmappable path is reported first.
  if (!cmd.set) {
    if (!cmd.clear) return Error("需要 --set <名> 或 --clear");
    auto n = set_version_name(*ctx.vault, *key, cmd.at, std::nullopt);
    if (!n) return std::move(n).error();
    ctx.out << fmt::format("○ v{} 已清除命名\n", *n);
    return ok();
  }
  if (cmd.clear) return Error("--set 与 --clear 互斥");
  auto n = set_version_name(*ctx.vault, *key, cmd.at, *cmd.set);
  if (!n) return std::move(n).error();
  ctx.out << fmt::format("✔ v{} 已命名「{}」\n", *n, terminal_text(trim_white_space(*cmd.set)));
  return ok();
}

}  // namespace tw::cli
