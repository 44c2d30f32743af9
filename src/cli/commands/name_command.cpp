#include <fmt/format.h>

#include "base/unicode_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/vault/vault_key.h"
#include "core/versions/version_tags.h"

namespace tw::cli {

Status run_command(const NameCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto absolute, abs_path(cmd.path));
  TW_TRY_ASSIGN(auto key, vault_key(*ctx.vault, absolute));

  // The option checks come after the vault and the key, so that a missing
  // vault or an unmappable path is reported first.
  if (!cmd.set) {
    if (!cmd.clear) return Error("需要 --set <名> 或 --clear");
    TW_TRY_ASSIGN(auto n, set_version_name(*ctx.vault, key, cmd.at, std::nullopt));
    ctx.out << fmt::format("○ v{} 已清除命名\n", n);
    return ok();
  }
  if (cmd.clear) return Error("--set 与 --clear 互斥");
  TW_TRY_ASSIGN(auto n, set_version_name(*ctx.vault, key, cmd.at, *cmd.set));
  ctx.out << fmt::format("✔ v{} 已命名「{}」\n", n, terminal_text(trim_white_space(*cmd.set)));
  return ok();
}

}  // namespace tw::cli
