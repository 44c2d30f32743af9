// Whole texts for the editor views: a stored version, the document on disk,
// any file. Bytes are decoded as UTF-8 with replacement, so nothing fails on
// encoding.
#include <fmt/format.h>

#include "app/lib/commands/commands.h"
#include "base/utf8.h"
#include "core/fossil_commands.h"
#include "core/record.h"
#include "core/vault_key.h"
#include "core/vault_paths.h"
#include "platform/regular_file.h"

namespace tw::gui::cmd {
namespace {

// `bytes` as text: valid UTF-8 (nearly every document) is handed back as it
// is, without a second pass and a copy; anything else is decoded with
// replacement.
std::string utf8_text(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  return lossy_utf8(bytes);
}

}  // namespace

Answer version_text(const CallArgs& args, CallEnv&) {
  auto key = args.text("key");
  if (!key) return refused(key.error());
  auto uuid = args.text("uuid");
  if (!uuid) return refused(uuid.error());
  auto vault = open_vault();
  if (!vault) return core_failure(vault.error());
  auto bytes = fossil_cat(vault->checkout, key_to_native_path(*key), *uuid);
  if (!bytes) return core_failure(bytes.error());
  return utf8_text(std::move(*bytes));
}

Answer disk_text(const CallArgs& args, CallEnv&) {
  auto key = args.text("key");
  if (!key) return refused(key.error());
  auto vault = open_vault();
  if (!vault) return core_failure(vault.error());
  // Regular files within the recording limit only; anything else reads as
  // gone, which the page shows as a deleted document.
  auto bytes = platform::read_regular_file(key_to_path(*key), kMaxRecordBytes);
  if (!bytes) return nullptr;
  return utf8_text(std::move(*bytes));
}

Answer read_file_text(const CallArgs& args, CallEnv&) {
  auto path = args.text("path");
  if (!path) return refused(path.error());
  auto bytes = platform::read_regular_file(fs::path(*path), kMaxRecordBytes);
  if (!bytes) return ErrPayload{fmt::format("读取失败 {}: {}", *path, bytes.error().render()), {}};
  return utf8_text(std::move(*bytes));
}

}  // namespace tw::gui::cmd
