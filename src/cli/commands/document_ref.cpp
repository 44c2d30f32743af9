#include "cli/commands/document_ref.h"

#include "core/vault/vault_key.h"

namespace tw::cli {

Result<DocumentRef> open_document(const std::filesystem::path& path) {
  auto vault = open_vault();
  if (!vault) return std::move(vault).error();
  auto absolute = abs_path(path);
  if (!absolute) return std::move(absolute).error();
  auto key = vault_key(*vault, *absolute);
  if (!key) return std::move(key).error();
  return DocumentRef{std::move(*vault), std::move(*absolute), std::move(*key)};
}

}  // namespace tw::cli
