// Where the data folder is, and the names of the files in it.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "core/vault/lock_notice.h"

namespace tw {

namespace fs = std::filesystem;

// The paths of one data folder, and how its writers tell a long wait for
// its lock; a plain value without open handles.
struct VaultPaths {
  fs::path root;
  fs::path repo;       // vault.fossil
  fs::path checkout;   // the shadow work area
  fs::path hashcache;  // hashcache.json
  fs::path registry;   // registry.json
  fs::path config;     // config.toml
  fs::path watch;      // watch.json
  fs::path index;      // index.db
  // Told when a writer has waited long for the vault lock (the command line
  // says so on standard error); empty by default.
  LockNotice lock_notice;
};

// The home folder: USERPROFILE, else HOME. Without either the process ends
// with "无法定位用户目录(USERPROFILE/HOME)" and exit code 101.
fs::path home_dir();

// TARNWICK_HOME exactly as set; else ~/.tarnwick when it exists, else the
// former ~/.ombrel when that exists, else ~/.tarnwick. Creates nothing.
fs::path data_dir();

VaultPaths vault_paths(const fs::path& root);

// The paths of data_dir(), or an error when its vault.fossil is missing
// ("vault 不存在") or cannot be looked for: a data folder that is not a
// folder, or that this user may not enter.
Result<VaultPaths> open_vault();

}  // namespace tw
