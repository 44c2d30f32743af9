/*
 * Lists the file rows from list_file_rows, or a hint when there are none. Each line shows the
 * padded name, version count, last time and the key's folder part, plus a mark for deleted files.
 */
#include <fmt/format.h>

#include "base/unicode_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/history/listings.h"
#include "core/support/local_time.h"

namespace tw::cli {

Status run_command(const FilesCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto rows, list_file_rows(cmd.all));
  if (rows.empty()) {
    ctx.out << "(还没有任何文件有历史,tarnwick record <file.md> 开始记录)\n";
    return ok();
  }
  for (const FileRow& row : rows) {
    // The folder part keeps its closing "/"; a key without "/" has none.
    const size_t slash = row.key.rfind('/');
    // For "notes/a.md" this gives "notes/"; for "a.md" it gives "".
    const std::string folder = slash == std::string::npos ? "" : row.key.substr(0, slash + 1);
    ctx.out << fmt::format("{} {:>3} 条  {}  {}{}\n", pad_right(terminal_text(row.name), 28),
                           row.versions, format_local_time(row.last_epoch, "%Y-%m-%d %H:%M"),
                           terminal_text(folder), row.deleted ? "  (已删除)" : "");
  }
  return ok();
}

}  // namespace tw::cli
