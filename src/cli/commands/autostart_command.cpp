/*
 * Turns autostart on, off or reports its status, keyed on the program's own executable path; when
 * that path cannot be found, the command fails with added context. The on and status reports show
 * the command line the entry launches, escaped for the terminal.
 */
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/daemon/autostart.h"
#include "platform/environment.h"

namespace tw::cli {

Status run_command(const AutostartCmd& cmd, CommandContext& ctx) {
  auto exe = platform::self_exe_path();
  if (!exe) return std::move(exe).error().context("定位 tarnwick 可执行文件失败");
  switch (cmd.action) {
    case AutostartAction::on:
      TW_TRY(write_autostart_entry(true, *exe));
      ctx.out << "✔ 开机自启已开启(" << terminal_text(autostart_command_line(*exe)) << ")\n";
      return ok();
    case AutostartAction::off:
      TW_TRY(write_autostart_entry(false, *exe));
      ctx.out << "○ 开机自启已关闭\n";
      return ok();
    case AutostartAction::status: {
      TW_TRY_ASSIGN(auto on, autostart_query(*exe));
      ctx.out << "开机自启:"
              << (on ? "已开启(" + terminal_text(autostart_command_line(*exe)) + ")"
                     : std::string("未开启"))
              << "\n";
      return ok();
    }
  }
  // Reached only if action holds a value outside the three enumerators.
  return ok();
}

}  // namespace tw::cli
