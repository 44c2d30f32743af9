#include "cli/commands/commands.h"
#include "cli/commands/document_ref.h"
#include "core/fossil/fossil_commands.h"
#include "core/history/cached_history.h"
#include "core/versions/version_selector.h"

namespace tw::cli {

Status run_command(const ShowCmd& cmd, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto doc, open_document(cmd.path));
  TW_TRY_ASSIGN(auto history, cached_history(doc.vault, doc.key));
  TW_TRY_ASSIGN(auto chosen, pick_version(cmd.at, history));
  TW_TRY_ASSIGN(auto bytes,
                fossil_cat(doc.vault.checkout, key_to_native_path(doc.key), chosen->uuid));
  // The stored bytes exactly; a reader that went away (show | head) is fine.
  ctx.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return ok();
}

}  // namespace tw::cli
