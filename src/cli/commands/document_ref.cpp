/*
 * Resolves a command's path to a DocumentRef, returning the first failure among opening,
 * absolutizing and keying.
 */
#include "cli/commands/document_ref.h"

#include "core/vault/vault_key.h"

namespace tw::cli {

Result<DocumentRef> open_document(const std::filesystem::path& path) {
  TW_TRY_ASSIGN(auto vault, open_vault());
  TW_TRY_ASSIGN(auto absolute, abs_path(path));
  TW_TRY_ASSIGN(auto key, vault_key(vault, absolute));
  return DocumentRef{std::move(vault), std::move(absolute), std::move(key)};
}

}  // namespace tw::cli
