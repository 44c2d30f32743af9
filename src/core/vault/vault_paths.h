// Where the data folder is, and the names of the files in it.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tw {

namespace fs = std::filesystem;

// The paths of one data folder; a plain value without open handles.
struct VaultPaths {
  fs::path root;
  fs::path repo;       // vault.fossil
  fs::path checkout;   // the shadow work area
  fs::path hashcache;  // hashcache.json
  fs::path registry;   // registry.json
  fs::path config;     // config.toml
  fs::path watch;      // watch.json
  fs::path index;      // index.db
  // A file whose appearance ends this process's waits for the vault lock at
  // once: the daemon's stop flag, so that a stop request is never held up
  // behind another writer's lock. Empty by default: waits run their course.
  fs::path stop_flag;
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
