#include <fmt/format.h>

#include "cli/commands/commands.h"
#include "cli/commands/document_ref.h"
#include "core/fossil/fossil_commands.h"
#include "core/history/cached_history.h"

namespace tw::cli {

Status run_command(const BlameCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto doc, open_document(cmd.path));
  TW_TRY_ASSIGN(auto history, cached_history(doc.vault, doc.key));
  if (history.empty()) return Error(fmt::format("{} 没有历史", doc.key));
  TW_TRY_ASSIGN(auto text, fossil_annotate(doc.vault.checkout, key_to_native_path(doc.key)));
  // Fossil's lines are the document's own text, as show and diff print it:
  // unescaped, so that tabs and line endings read as written.
  ctx.out << text;
  return ok();
}

}  // namespace tw::cli
