#include "core/data_folder_fence.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/path_match.h"
#include "platform/files.h"

namespace tw {

DataFolderFence DataFolderFence::of(const VaultPaths& paths) {
  std::optional<FolderId> id;
  if (auto info = platform::file_info(paths.root);
      info && info->kind == platform::FileKind::directory) {
    id = FolderId{info->device, info->inode};
  }
  // A data folder that cannot be resolved (not created yet) is compared in
  // its absolute form.
  if (auto canon = platform::canonical(paths.root)) return DataFolderFence(std::move(*canon), id);
  std::error_code ec;
  fs::path absolute = fs::absolute(paths.root, ec);
  return DataFolderFence(ec ? paths.root.lexically_normal() : absolute.lexically_normal(), id);
}

bool DataFolderFence::is_data_folder(uint64_t device, uint64_t inode) const {
  return id_ && id_->device == device && id_->inode == inode;
}

bool DataFolderFence::holds(const fs::path& path) const {
  if (key_lies_under(path_match_key(path), path_match_key(folder_))) return true;
  if (!id_) return false;
  // The path and each folder above it, as the system resolves them now.
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    if (auto info = platform::file_info(p); info && is_data_folder(info->device, info->inode)) {
      return true;
    }
    if (p == p.parent_path()) break;
  }
  return false;
}

Status DataFolderFence::refuse_inside(const fs::path& path, std::string_view action) const {
  if (!holds(path)) return ok();
  return Error(fmt::format("拒绝{}数据目录内的路径:{}(数据目录 {})", action, path_text(path),
                           path_text(folder_)));
}

}  // namespace tw
