#include "core/data_folder_fence.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/path_match.h"
#include "platform/files.h"

namespace tw {

DataFolderFence DataFolderFence::of(const VaultPaths& paths) {
  // A data folder that cannot be resolved (not created yet) is compared in
  // its absolute form.
  if (auto canon = platform::canonical(paths.root)) return DataFolderFence(std::move(*canon));
  std::error_code ec;
  fs::path absolute = fs::absolute(paths.root, ec);
  return DataFolderFence(ec ? paths.root.lexically_normal() : absolute.lexically_normal());
}

bool DataFolderFence::holds(const fs::path& path) const {
  return key_lies_under(path_match_key(path), path_match_key(folder_));
}

Status DataFolderFence::refuse_inside(const fs::path& path, std::string_view action) const {
  if (!holds(path)) return ok();
  return Error(fmt::format("拒绝{}数据目录内的路径:{}(数据目录 {})", action, path_text(path),
                           path_text(folder_)));
}

}  // namespace tw
