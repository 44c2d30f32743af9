#include "core/setup/vault_init.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/repo_settings.h"
#include "core/lists/config_template.h"
#include "core/vault/checkout_anchor.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"

namespace tw {

Result<InitReport> init_vault(ExistingSettings existing) {
  const VaultPaths paths = vault_paths(data_dir());
  if (platform::exists(paths.repo)) {
    return Error(fmt::format("已初始化({}),如需重建请先删除该目录", path_text(paths.root)));
  }

  const std::string made_checkout = fmt::format("创建目录失败:{}", path_text(paths.checkout));
  // The data folder holds every version: only its owner may read it.
  if (!paths.root.empty()) {
    if (auto made = platform::make_dirs(paths.root, 0700); !made) {
      return std::move(made).error().context(made_checkout);
    }
  }
  if (auto made = platform::make_dirs(paths.checkout); !made) {
    return std::move(made).error().context(made_checkout);
  }

  // Fossil runs inside the data folder, so a relative data folder must not be
  // named relative to the wrong place.
  TW_TRY_ASSIGN(auto repo, abs_path(paths.repo));
  TW_TRY(fossil_init_repo(paths.root.empty() ? "." : paths.root, repo.string()));
  // A checkout left from a deleted repository would refuse the new one.
  remove_anchor_files(paths.root);
  TW_TRY(fossil_open_checkout(paths.checkout, kRelativeRepository));
  TW_TRY(ensure_repo_checksum_off(paths));

  const std::pair<fs::path, std::string_view> files[] = {
      {paths.root / ".migrated", "023\n"},
      {paths.config, CONFIG_TEMPLATE},
      {paths.registry, "[]\n"},
      {paths.watch, "[]\n"},
      {paths.hashcache, "{}\n"},
  };
  for (const auto& [path, content] : files) {
    if (path == paths.config && existing == ExistingSettings::keep && platform::link_info(path)) {
      continue;
    }
    TW_TRY(platform::write_file_atomic(path, content));
  }
  return InitReport{paths.repo, paths.checkout};
}

}  // namespace tw
