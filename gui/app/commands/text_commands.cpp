// Whole texts for the editor views: a stored version, the document on disk,
// any file. Bytes are decoded as UTF-8 with replacement, so nothing fails on
// encoding, and the text goes on as it is, never written as JSON.
#include <fmt/format.h>

#include "app/commands/commands.h"
#include "base/path_text.h"
#include "base/utf8.h"
#include "core/fossil/fossil_commands.h"
#include "core/record/record.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_paths.h"
#include "platform/regular_file.h"

namespace tw::gui::cmd {
namespace {

// The reply of a whole text: valid bytes move on without a copy; others are
// decoded into a new text and go at once.
Answer document_answer(std::string bytes) {
  if (is_valid_utf8(bytes)) return DocumentText{std::move(bytes)};
  return DocumentText{lossy_utf8(bytes)};
}

ErrPayload read_failure(std::string_view shown, const Error& error) {
  return ErrPayload{fmt::format("读取失败 {}: {}", shown, error.render()), {}};
}

}  // namespace

Answer version_text(const CallArgs& args, CallEnv&) {
  auto key = args.text("key");
  if (!key) return refused(key.error());
  auto uuid = args.version_id("uuid");
  if (!uuid) return refused(uuid.error());
  auto vault = open_vault();
  if (!vault) return core_failure(vault.error());
  auto bytes = fossil_cat(vault->checkout, key_to_native_path(*key), *uuid);
  if (!bytes) return core_failure(bytes.error());
  return document_answer(std::move(*bytes));
}

Answer disk_text(const CallArgs& args, CallEnv&) {
  auto key = args.text("key");
  if (!key) return refused(key.error());
  auto vault = open_vault();
  if (!vault) return core_failure(vault.error());
  // Null, which the page shows as a deleted document, only when no regular
  // file is there; a document that is there but cannot be shown (too large,
  // not readable) says why.
  const fs::path path = key_to_path(*key);
  auto bytes = platform::read_regular_file_if_present(path, kMaxRecordBytes);
  if (!bytes) return read_failure(path_text(path), bytes.error());
  if (!*bytes) return nullptr;
  return document_answer(std::move(**bytes));
}

Answer read_file_text(const CallArgs& args, CallEnv&) {
  auto path = args.text("path");
  if (!path) return refused(path.error());
  auto bytes = platform::read_regular_file(fs::path(*path), kMaxRecordBytes);
  if (!bytes) return read_failure(*path, bytes.error());
  return document_answer(std::move(*bytes));
}

}  // namespace tw::gui::cmd
