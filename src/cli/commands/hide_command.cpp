/*
 * Sets or clears the hidden mark of one version in the already opened vault, then reports the
 * version number that set_version_hidden returns. Both hide and unhide rely on dispatch having
 * filled ctx.vault.
 */
#include <fmt/format.h>

#include "cli/commands/commands.h"
#include "core/vault/vault_key.h"
#include "core/versions/version_tags.h"

namespace tw::cli {
namespace {

// The number of the version whose hidden mark was set to `hidden`.
Result<uint32_t> mark_hidden(const Path& path, const std::string& at, bool hidden,
                             const CommandContext& ctx) {
  TW_TRY_ASSIGN(auto absolute, abs_path(path));
  // Dereferences ctx.vault, which is set because both commands have kOpensVault true.
  TW_TRY_ASSIGN(auto key, vault_key(*ctx.vault, absolute));
  return set_version_hidden(*ctx.vault, key, at, hidden);
}

}  // namespace

Status run_command(const HideCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto n, mark_hidden(cmd.path, cmd.at, true, ctx));
  ctx.out << fmt::format("✔ v{} 已隐藏(log --all 可见,unhide 恢复)\n", n);
  return ok();
}

Status run_command(const UnhideCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto n, mark_hidden(cmd.path, cmd.at, false, ctx));
  ctx.out << fmt::format("○ v{} 已恢复显示\n", n);
  return ok();
}

}  // namespace tw::cli
