/*
 * Prints history for the log command. With no path it lists the vault's most recent check-ins
 * across all documents; with a path it lists every recorded version of that one document. The
 * whole-vault listing reads check-ins from the fossil checkout and splits each comment into
 * source, text and optional note. The per-document listing reads index rows and skips hidden ones
 * unless --all is given.
 */
#include <fmt/format.h>

#include "cli/commands/commands.h"
#include "cli/commands/document_ref.h"
#include "cli/terminal_text.h"
#include "core/fossil/checkin_comment.h"
#include "core/fossil/fossil_queries.h"
#include "core/history/listings.h"
#include "core/support/local_time.h"

namespace tw::cli {
namespace {

// The newest check-ins of the whole vault; those not made by this system
// (no source in brackets) are left out.
Status log_all(const LogCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto vault, open_vault());
  TW_TRY_ASSIGN(auto rows, fossil_recent_checkins(vault.checkout, cmd.n));
  bool printed = false;
  for (const HistoryRow& row : rows) {
    const CommentParts parts = split_comment(row.comment);
    // Check-ins whose comment yields no source are skipped, so printed may stay false even when
    // rows were returned.
    if (parts.source.empty()) continue;
    const std::string when = format_local_time(row.time, "%m-%d %H:%M:%S");
    const std::string source = terminal_text(parts.source);
    const std::string text = terminal_text(parts.text);
    if (parts.note) {
      ctx.out << fmt::format("{}  [{}] {}  ({})\n", when, source, text,
                             terminal_lines(*parts.note));
    } else {
      ctx.out << fmt::format("{}  [{}] {}\n", when, source, text);
    }
    printed = true;
  }
  // The empty-timeline hint appears both when no check-ins exist and when every one was skipped.
  if (!printed) ctx.out << "(时间线为空,tarnwick record <file.md> 开始记录)\n";
  return ok();
}

Status log_document(const LogCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto doc, open_document(*cmd.path));
  TW_TRY_ASSIGN(auto versions, index_versions_of(doc.vault, doc.key));
  if (versions.empty()) return Error(fmt::format("{} 没有历史(先 tarnwick record)", doc.key));

  size_t hidden = 0;
  // Counted before printing so that the header can say how many rows --all would add; with 5
  // versions and 2 hidden, it shows 5 and 2.
  for (const VersionRow& v : versions) hidden += v.hidden ? 1 : 0;
  const std::string key = terminal_text(doc.key);
  if (cmd.all || hidden == 0) {
    ctx.out << fmt::format("{}  (共 {} 版)\n", key, versions.size());
  } else {
    ctx.out << fmt::format("{}  (共 {} 版,{} 条已隐藏,--all 显示)\n", key, versions.size(), hidden);
  }
  for (const VersionRow& v : versions) {
    if (v.hidden && !cmd.all) continue;
    std::string line =
        fmt::format("v{:<3} {}  {}  +{} −{}  [{}]", v.seq, format_local_time(v.epoch),
                    v.uuid.substr(0, 10), v.added, v.removed, terminal_text(v.src));
    if (v.name) line += fmt::format("「{}」", terminal_text(*v.name));
    if (v.hidden) line += "  (已隐藏)";
    ctx.out << line << '\n';
    if (v.note) ctx.out << fmt::format("       备注:{}\n", terminal_lines(*v.note));
  }
  return ok();
}

}  // namespace

Status run_command(const LogCmd& cmd, CommandContext& ctx) {
  // cmd.path selects the mode; log_all does not read it and uses cmd.n as the number of check-ins
  // to fetch.
  return cmd.path ? log_document(cmd, ctx) : log_all(cmd, ctx);
}

}  // namespace tw::cli
