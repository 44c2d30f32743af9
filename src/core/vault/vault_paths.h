// Where the data folder is, and the names of the files in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.h"

namespace tw {

namespace fs = std::filesystem;

// A folder told apart from every other: its device and inode, which no other
// file has while it exists.
struct FolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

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
  // The folder `root` must lead to for the vault lock to be taken: the
  // daemon's, which it keeps open, so that no other folder takes its inode.
  // Once `root` leads elsewhere (that folder moved away or deleted, another
  // perhaps put in its place), the lock is refused, and with it every write
  // of the vault's files. Unset by default: whatever folder `root` leads to.
  std::optional<FolderIdentity> folder;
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
