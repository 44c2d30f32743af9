#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/fossil/fossil_commands.h"
#include "platform/process.h"
#include "platform/program_search.h"

namespace tw::cli {
namespace {

constexpr const char* kGuiName = "tarnwick-gui";

// The launch arguments in the order the desktop program reads them.
std::vector<std::string> gui_arguments(const UiCmd& cmd) {
  std::vector<std::string> args;
  // A path starting with "-" must never be read as an option there.
  auto as_argument = [](const fs::path& p) {
    return p.native().starts_with('-') ? "./" + p.native() : p.native();
  };
  if (cmd.a) args.push_back(as_argument(*cmd.a));
  if (cmd.b) args.push_back(as_argument(*cmd.b));
  if (cmd.app) {
    args.push_back("--app");
    args.push_back(*cmd.app);
  }
  if (cmd.theme) {
    args.push_back("--theme");
    args.push_back(*cmd.theme);
  }
  return args;
}

// A failed start of the desktop program, named by its path.
Status gui_spawn_error(Result<pid_t> started, const fs::path& program) {
  if (!started) {
    return std::move(started).error().context(fmt::format("启动 {} 失败", path_text(program)));
  }
  return ok();
}

}  // namespace

Status run_command(const UiCmd& cmd, CommandContext& ctx) {
  if (cmd.a && cmd.b && cmd.app) {
    return Error("白牌模式(--app)仅支持单文件直连,不能与双路径对比同用");
  }
  const std::optional<fs::path> gui = platform::find_sibling_program(kGuiName);
  if (gui) {
    // The desktop program lives on after we exit; its own errors are its
    // business, so it is not waited for.
    platform::ChildSpec spec;
    spec.program = gui->native();
    spec.args = gui_arguments(cmd);
    TW_TRY(
        gui_spawn_error(platform::spawn_detached(spec, platform::DetachedStreams::inherit), *gui));
    ctx.out << "✔ 已打开 tarnwick 图形界面(" << terminal_text(path_text(*gui)) << ")\n";
    return ok();
  }

  ctx.out << "○ 未找到 tarnwick-gui,回退 fossil 自带时间线(浏览器)…\n";
  // Fossil shares the console, so our line must be out before it writes.
  ctx.out.flush();
  TW_TRY_ASSIGN(auto vault, open_vault());
  return fossil_ui(vault.checkout);
}

}  // namespace tw::cli
