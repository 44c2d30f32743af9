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

namespace {

// `text` with every occurrence of the path `from` replaced by `to`; an
// occurrence followed by a digit is a longer name ("/proc/self/fd/1" in
// "/proc/self/fd/12") and stays.
std::string replace_path(std::string text, const std::string& from, const std::string& to) {
  if (from.empty() || from == to) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    const size_t end = at + from.size();
    if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      at = end;
      continue;
    }
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// `text` with the descriptor path `root` of a held folder named `named`
// written as that name. An empty name (TARNWICK_HOME set empty) names the
// working folder: its files are shown as bare names, as vault_paths() joins
// them.
std::string name_held_folder(std::string text, const std::string& root, const std::string& named) {
  if (named.empty()) text = replace_path(std::move(text), root + "/", "");
  return replace_path(std::move(text), root, named);
}

std::string missing_vault(const fs::path& root) {
  return fmt::format("vault 不存在({}),请先 tarnwick init", path_text(root));
}

}  // namespace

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
      .named = root,
      .held = {},
      .first_lock = {},
  };
}

VaultPaths held_vault_paths(std::shared_ptr<const platform::OpenFolder> folder,
                            const fs::path& named) {
  VaultPaths paths = vault_paths(folder->reach());
  paths.named = named;
  paths.held = std::move(folder);
  paths.first_lock = std::make_shared<std::once_flag>();
  return paths;
}

fs::path VaultPaths::shown(const fs::path& path) const {
  if (!held) return path;
  return name_held_folder(path.string(), root.string(), named.string());
}

std::string VaultPaths::shown_text(std::string_view text) const {
  if (!held) return std::string(text);
  return name_held_folder(std::string(text), root.string(), path_text(named));
}

Error VaultPaths::shown(Error error) const {
  if (!held) return error;
  return std::move(error).rewritten(
      [&](const std::string& message) { return shown_text(message); });
}

bool vault_whole(const platform::OpenFolder& held) {
  return !held.deleted() && held.holds("vault.fossil");
}

bool vault_whole(const VaultPaths& paths) {
  return !paths.held || vault_whole(*paths.held);
}

bool vault_stands(const VaultPaths& paths) {
  if (!paths.held) return true;
  auto at_name = paths.held->is_at(paths.named.empty() ? fs::path(".") : paths.named);
  // A name that cannot be looked at is not taken for another folder.
  if (at_name && !*at_name) return false;
  return vault_whole(paths);
}

Result<VaultPaths> open_vault() {
  VaultPaths paths = vault_paths(data_dir());
  auto repo = platform::file_info_unless_missing(paths.repo);
  if (repo && *repo) return paths;
  if (repo) return Error(missing_vault(paths.root));
  // The data folder is there but cannot be looked into: `init` would fail
  // as well, so the reason is said instead of the advice.
  auto root = platform::file_info(paths.root);
  if (root && root->kind != platform::FileKind::directory) {
    return Error(fmt::format("数据目录不是文件夹:{}", path_text(paths.root)));
  }
  return std::move(repo).error().context(fmt::format("无法访问数据目录:{}", path_text(paths.root)));
}

Result<VaultPaths> hold_vault(const VaultPaths& paths) {
  if (paths.held) return paths;
  auto folder = platform::OpenFolder::open(paths.root.empty() ? fs::path(".") : paths.root);
  if (!folder) {
    return std::move(folder).error().context(
        fmt::format("无法访问数据目录:{}", path_text(paths.root)));
  }
  // Replaced since it was opened by name: the folder held is no vault.
  if (!folder->holds("vault.fossil")) return Error(missing_vault(paths.root));
  VaultPaths held = held_vault_paths(
      std::make_shared<const platform::OpenFolder>(std::move(*folder)), paths.root);
  held.stop_flag = paths.stop_flag;
  return held;
}

}  // namespace tw
