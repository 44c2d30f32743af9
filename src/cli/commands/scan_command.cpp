/*
 * Runs the scan command: rescans every registered file through a batch Recorder and draws progress
 * on standard error when that is a terminal. It then prints one line per reported file and a
 * summary of each count.
 */
#include <fmt/format.h>

#include "cli/commands/commands.h"
#include "cli/progress_line.h"
#include "cli/terminal_text.h"
#include "core/record/scan.h"

namespace tw::cli {

Status run_command(const ScanCmd&, CommandContext& ctx) {
  Recorder recorder(*ctx.vault, RecorderUse::batch);
  TW_TRY_ASSIGN(auto report, scan_registered(*ctx.vault, recorder, ProgressLine::on_stderr()));
  // The path is a name, escaped whole; a failure's reason may span lines.
  for (const ScanLine& line : report.lines) {
    ctx.out << line.before << terminal_text(line.path) << terminal_lines(line.after) << '\n';
  }
  ctx.out << fmt::format("扫描完成:补录 {} 无变化 {} 缺失待确认 {} 确认删除 {} 复活 {} 错误 {}\n",
                         report.recorded, report.unchanged, report.pending, report.deleted,
                         report.revived, report.errors);
  return ok();
}

}  // namespace tw::cli
