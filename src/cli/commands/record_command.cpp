/*
 * Runs the record command: passes the file, its source and its note to record_file, then reports
 * whether a new version was stored or the unchanged content was skipped.
 */
#include <fmt/format.h>

#include "base/path_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/record/record.h"

namespace tw::cli {

Status run_command(const RecordCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto committed, record_file(*ctx.vault, cmd.path, cmd.src, cmd.note));
  if (committed) {
    ctx.out << fmt::format("✔ 已入库 {}\n", terminal_text(path_text(cmd.path)));
  } else {
    ctx.out << fmt::format("○ 无变化,跳过 {}\n", terminal_text(path_text(cmd.path)));
  }
  return ok();
}

}  // namespace tw::cli
