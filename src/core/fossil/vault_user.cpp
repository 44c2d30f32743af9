/*
 * Derives the vault's data folder from a folder named "checkout" and reads the setup user from the
 * repository there. A wrong folder name, a repository that is not a regular file, a failed open or
 * a failed read each give none.
 */
#include "core/fossil/vault_user.h"

#include "core/fossil/repository_db.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"

namespace tw {

std::optional<std::string> vault_fossil_user(const std::filesystem::path& checkout) {
  if (checkout.filename() != "checkout") return std::nullopt;
  const VaultPaths paths = vault_paths(checkout.parent_path());
  auto info = platform::file_info(paths.repo);
  if (!info || info->kind != platform::FileKind::regular) return std::nullopt;
  auto db = RepositoryDb::open(paths);
  if (!db) return std::nullopt;
  auto login = db->setup_user();
  if (!login) return std::nullopt;
  return std::move(*login);
}

}  // namespace tw
