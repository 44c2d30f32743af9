#include <fmt/format.h>

#include "cli/commands/commands.h"
#include "cli/commands/document_ref.h"
#include "core/fossil/fossil_commands.h"
#include "core/history/cached_history.h"

namespace tw::cli {

Status run_command(const BlameCmd& cmd, CommandContext& ctx) {
  auto doc = open_document(cmd.path);
  if (!doc) return std::move(doc).error();
  auto history = cached_history(doc->vault, doc->key);
  if (!history) return std::move(history).error();
  if (history->empty()) return Error(fmt::format("{} 没有历史", doc->key));
  auto text = fossil_annotate(doc->vault.checkout, key_to_native_path(doc->key));
  if (!text) return std::move(text).error();
  // Fossil's lines are the document's own text, as show and diff print it:
  // unescaped, so that tabs and line endings read as written.
  ctx.out << *text;
  return ok();
}

}  // namespace tw::cli
