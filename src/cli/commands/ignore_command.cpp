/*
 * Runs the ignore command, which adds a directory name to the vault's ignore list, removes one, or
 * prints the list, chosen by the alternative held in the command's action variant. Each change
 * reads the whole list with ignore_list, edits it in memory and writes it back with
 * write_ignore_list. Names are matched by their normalized form, but an added entry is stored
 * trimmed and otherwise as typed. Every printed name goes through terminal_text.
 */
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/unicode_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/lists/ignore_list.h"

namespace tw::cli {
namespace {

// Strips every trailing '/' or '\\', so "build//" becomes "build"; a name made only of separators
// becomes empty.
std::string_view without_trailing_separators(std::string_view name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  return name;
}

Status add_name(const VaultPaths& paths, const std::string& name, std::ostream& out) {
  const std::string normal = normalize_ignore_name(name);
  // An empty normalized name is refused before the list is read; remove_name makes no such check.
  if (normal.empty()) return Error("忽略名不能为空");
  std::vector<std::string> list = ignore_list(paths);
  // Duplicates are judged on normalized forms, so an entry stored in another spelling that
  // normalizes to the same name counts as listed.
  const bool listed = std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    return normalize_ignore_name(entry) == normal;
  });
  if (listed) {
    out << fmt::format("○ 已在忽略名单:{}\n", terminal_text(normal));
    return ok();
  }
  // Stored with its case, so the file reads as the user typed it.
  list.emplace_back(trim_white_space(without_trailing_separators(name)));
  TW_TRY(write_ignore_list(paths, list));
  out << fmt::format("✔ 已忽略 {}(任何深度不再纳入;已入库的历史不受影响)\n", terminal_text(normal));
  return ok();
}

Status remove_name(const VaultPaths& paths, const std::string& name, std::ostream& out) {
  const std::string normal = normalize_ignore_name(name);
  std::vector<std::string> list = ignore_list(paths);
  // remove_ignore_name edits the list in place; a zero count means nothing to write, so the file
  // is not rewritten.
  if (remove_ignore_name(list, normal) == 0) {
    out << fmt::format("○ 不在忽略名单:{}\n", terminal_text(normal));
    return ok();
  }
  TW_TRY(write_ignore_list(paths, list));
  out << fmt::format("✔ 已取消忽略 {}\n", terminal_text(normal));
  return ok();
}

void show_list(const VaultPaths& paths, std::ostream& out) {
  const std::vector<std::string> list = ignore_list(paths);
  if (list.empty()) {
    out << "忽略名单为空(所有目录都会被扫描)\n";
    return;
  }
  out << "忽略名单(目录名,任何深度):\n";
  for (const std::string& entry : list) {
    // Entries are shown without trailing separators, the same trimming add_name applies before
    // storing.
    out << fmt::format("  {}\n", terminal_text(without_trailing_separators(entry)));
  }
}

}  // namespace

Status run_command(const IgnoreCmd& cmd, CommandContext& ctx) {
  const VaultPaths& paths = *ctx.vault;
  return std::visit(
      [&](const auto& action) -> Status {
        using Action = std::decay_t<decltype(action)>;
        // Any action that is neither add nor remove falls to the last branch, which prints the
        // list.
        if constexpr (std::is_same_v<Action, IgnoreAdd>) {
          return add_name(paths, action.name, ctx.out);
        } else if constexpr (std::is_same_v<Action, IgnoreRemove>) {
          return remove_name(paths, action.name, ctx.out);
        } else {
          show_list(paths, ctx.out);
          return ok();
        }
      },
      cmd.action);
}

}  // namespace tw::cli
