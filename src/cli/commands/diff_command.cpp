/*
 * Prints a unified diff for one document. With --from and --to both given it compares those two
 * stored versions; otherwise it compares the version picked by --at, or the first history row,
 * with the file on disk. Stored text comes from fossil_cat by the version's uuid, and each side
 * carries a label for the diff header.
 */
#include <fmt/format.h>

#include "cli/commands/commands.h"
#include "cli/commands/document_ref.h"
#include "core/fossil/fossil_commands.h"
#include "core/history/cached_history.h"
#include "core/history/line_diff.h"
#include "core/support/local_time.h"
#include "core/versions/version_selector.h"
#include "platform/files.h"

namespace tw::cli {
namespace {

struct Side {
  std::string text;
  std::string label;
};

// "v3 2026-09-24 22:10:00": the number counts from the oldest version.
std::string version_label(const std::vector<HistoryRow>& history, const HistoryRow* row) {
  return fmt::format("v{} {}", version_number(history, row), format_local_time(row->time));
}

Result<Side> stored_side(const DocumentRef& doc, const HistoryRow* row, std::string label) {
  TW_TRY_ASSIGN(auto bytes, fossil_cat(doc.vault.checkout, key_to_native_path(doc.key), row->uuid));
  return Side{std::move(bytes), std::move(label)};
}

}  // namespace

Status run_command(const DiffCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto doc, open_document(cmd.path));
  TW_TRY_ASSIGN(auto history, cached_history(doc.vault, doc.key));
  if (history.empty()) return Error(fmt::format("{} 没有历史", doc.key));
  // Checked after the history load, so a document without history reports that first even when
  // only one of the pair was given.
  if (cmd.from.has_value() != cmd.to.has_value()) return Error("--from 与 --to 需成对使用");

  Side old_side, new_side;
  if (cmd.from) {
    TW_TRY_ASSIGN(auto from, pick_version(*cmd.from, history));
    TW_TRY_ASSIGN(auto to, pick_version(*cmd.to, history));
    TW_TRY_ASSIGN(auto a, stored_side(doc, from, version_label(history, from)));
    TW_TRY_ASSIGN(auto b, stored_side(doc, to, version_label(history, to)));
    old_side = std::move(a);
    new_side = std::move(b);
  } else {
    // front() is safe here because an empty history has already returned an error.
    const HistoryRow* row = &history.front();
    if (cmd.at) {
      TW_TRY_ASSIGN(auto picked, pick_version(*cmd.at, history));
      row = picked;
    }
    // A file that cannot be read is shown as empty: a deleted document
    // diffs as every line removed.
    auto disk = platform::read_file(doc.absolute);
    new_side = Side{disk ? std::move(*disk) : std::string(), "磁盘现状"};
    TW_TRY_ASSIGN(auto stored, stored_side(doc, row, "库内 " + format_local_time(row->time)));
    old_side = std::move(stored);
  }
  // Old side first, so lines found only in the second side appear as added.
  ctx.out << unified_diff(old_side.text, new_side.text, old_side.label, new_side.label);
  return ok();
}

}  // namespace tw::cli
