#include "core/vault/vault_paths.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "base/path_text.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tw {

fs::path home_dir() {
  if (auto v = platform::env_var("USERPROFILE")) return fs::path(*v);
  if (auto v = platform::env_var("HOME")) return fs::path(*v);
  // The one abort of the core: without a home folder there is no data folder.
  std::fputs("无法定位用户目录(USERPROFILE/HOME)\n", stderr);
  std::fflush(stderr);
  std::exit(101);
}

fs::path data_dir() {
  if (auto v = platform::env_var("TARNWICK_HOME")) return fs::path(*v);
  const fs::path current = home_dir() / ".tarnwick";
  if (platform::exists(current)) return current;
  const fs::path former = home_dir() / ".ombrel";
  if (platform::exists(former)) return former;
  return current;
}

VaultPaths vault_paths(const fs::path& root) {
  return VaultPaths{
      .root = root,
      .repo = root / "vault.fossil",
      .checkout = root / "checkout",
      .hashcache = root / "hashcache.json",
      .registry = root / "registry.json",
      .config = root / "config.toml",
      .watch = root / "watch.json",
      .index = root / "index.db",
      .stop_flag = {},
      .folder = {},
  };
}

Result<VaultPaths> open_vault() {
  VaultPaths paths = vault_paths(data_dir());
  auto repo = platform::file_info_unless_missing(paths.repo);
  if (repo && *repo) return paths;
  if (repo) {
    return Error(fmt::format("vault 不存在({}),请先 tarnwick init", path_text(paths.root)));
  }
  // The data folder is there but cannot be looked into: `init` would fail
  // as well, so the reason is said instead of the advice.
  auto root = platform::file_info(paths.root);
  if (root && root->kind != platform::FileKind::directory) {
    return Error(fmt::format("数据目录不是文件夹:{}", path_text(paths.root)));
  }
  return std::move(repo).error().context(fmt::format("无法访问数据目录:{}", path_text(paths.root)));
}

}  // namespace tw
