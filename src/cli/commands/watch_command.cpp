#include <fmt/format.h>

#include "base/path_text.h"
#include "cli/commands/commands.h"
#include "cli/progress_line.h"
#include "cli/terminal_text.h"
#include "core/record/watch_folders.h"
#include "platform/files.h"

namespace tw::cli {

Status run_command(const WatchCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto added, watch_dir(*ctx.vault, cmd.path));
  // Every watched folder is scanned, so a repeated watch also catches up,
  // and finishes what an interrupted one left without a version.
  Recorder recorder(*ctx.vault, RecorderUse::batch);
  TW_TRY_ASSIGN(auto report, scan_watched_dirs(*ctx.vault, recorder, ProgressLine::on_stderr(),
                                               Baselines::finish));
  TW_TRY_ASSIGN(auto canon, platform::canonical(cmd.path));
  const WatchScanReport& r = report;
  const std::string folder = terminal_text(path_text(canon));
  if (added) {
    ctx.out << fmt::format("✔ 已守望 {}:新登记 {} 个纯文本文件,基线存证 {} / 无变化 {} / 失败 {}\n",
                           folder, r.registered, r.recorded, r.unchanged, r.errors);
    ctx.out << "  守护运行中 ≤30 秒内自动开始监听;新文件会自动纳入\n";
  } else {
    ctx.out << fmt::format("○ 已在守望名单 {}:补扫新登记 {} / 存证 {} / 无变化 {}\n", folder,
                           r.registered, r.recorded, r.unchanged);
  }
  // The baselines an interrupted watch left, which the counters above leave
  // out; then each file that could not be recorded, named with the reason;
  // then the names that can never be recorded, which no counter holds.
  const FinishedBaselines& f = r.finished;
  if (f.total() > 0) {
    ctx.out << fmt::format("  补录上次未完成的基线:存证 {} / 无变化 {} / 失败 {}\n", f.recorded,
                           f.unchanged, f.errors);
  }
  for (const RecordFailure& failure : r.failures) {
    ctx.out << fmt::format("  ✘ {}: {}\n", terminal_text(failure.path),
                           terminal_lines(failure.reason));
  }
  for (const RecordFailure& refused : r.refused) {
    ctx.out << fmt::format("  ⚠ 无法记录 {}: {}\n", terminal_text(refused.path),
                           terminal_lines(refused.reason));
  }
  if (!r.incomplete.empty()) {
    return Error(r.incomplete).context("基线存证未能全部完成,其余文件由下次扫描补录");
  }
  return ok();
}

}  // namespace tw::cli
