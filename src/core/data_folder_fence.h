// The data folder's own files are never documents: nothing inside it is
// registered, recorded or watched, or the vault would record its own lists,
// logs and shadow copies, and then copies of those copies.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "core/vault_paths.h"

namespace tw {

class DataFolderFence {
 public:
  // The fence of the vault at `paths`, its root resolved through links so
  // that canonical document paths compare with it.
  static DataFolderFence of(const VaultPaths& paths);

  // The canonical data folder.
  const fs::path& folder() const { return folder_; }

  // True when canonical path `path` is the data folder or lies below it.
  bool holds(const fs::path& path) const;

  // An error naming the data folder when `path` (canonical) lies inside it;
  // `action` says what was refused ("记录", "登记", "守望").
  Status refuse_inside(const fs::path& path, std::string_view action) const;

 private:
  explicit DataFolderFence(fs::path folder) : folder_(std::move(folder)) {}
  fs::path folder_;
};

}  // namespace tw
