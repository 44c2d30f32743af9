// The data folder's own files are never documents: nothing inside it is
// registered, recorded or watched, or the vault would record its own lists,
// logs and shadow copies, and then copies of those copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

class DataFolderFence {
 public:
  // The fence of the vault at `paths`: its root resolved through links so
  // that canonical document paths compare with it, known by its device and
  // inode, and by every other name the mount table gives it (a bind mount
  // of it, or of a folder above it, is not a link and resolves to itself).
  static DataFolderFence of(const VaultPaths& paths);

  // The canonical data folder.
  const fs::path& folder() const { return folder_; }

  // True when `path` (absolute, without links) is the data folder or lies
  // below it, under any of its names. The names follow the mount table as
  // it changes.
  bool holds(const fs::path& path) const;

  // True when the folder with this device and inode is the data folder.
  bool is_data_folder(uint64_t device, uint64_t inode) const;

  // An error naming the data folder when `path` (canonical) lies inside it;
  // `action` says what was refused ("记录", "登记", "守望").
  Status refuse_inside(const fs::path& path, std::string_view action) const;

 private:
  struct FolderId {
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  class Names;
  DataFolderFence(fs::path folder, std::optional<FolderId> id);

  fs::path folder_;
  std::string folder_key_;  // its match key
  // Nothing while the data folder does not exist.
  std::optional<FolderId> id_;
  // Shared by copies, refreshed when the mount table changes.
  std::shared_ptr<Names> names_;
};

}  // namespace tw
