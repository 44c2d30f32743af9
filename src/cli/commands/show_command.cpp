#include "cli/commands/commands.h"
#include "cli/commands/document_ref.h"
#include "core/fossil/fossil_commands.h"
#include "core/history/cached_history.h"
#include "core/versions/version_selector.h"

namespace tw::cli {

Status run_command(const ShowCmd& cmd, CommandContext& ctx) {
  auto doc = open_document(cmd.path);
  if (!doc) return std::move(doc).error();
  auto history = cached_history(doc->vault, doc->key);
  if (!history) return std::move(history).error();
  auto chosen = pick_version(cmd.at, *history);
  if (!chosen) return std::move(chosen).error();
  auto bytes = fossil_cat(doc->vault.checkout, key_to_native_path(doc->key), (*chosen)->uuid);
  if (!bytes) return std::move(bytes).error();
  // The stored bytes exactly; a reader that went away (show | head) is fine.
  ctx.out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  return ok();
}

}  // namespace tw::cli
