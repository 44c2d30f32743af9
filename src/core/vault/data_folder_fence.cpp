#include "core/vault/data_folder_fence.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "core/vault/path_match.h"
#include "platform/files.h"
#include "platform/mount_table.h"

namespace tw {
namespace {

// `path` at or below `base` (both absolute and normal), as a relative path
// ("." for `base` itself); nothing when it lies elsewhere.
std::optional<fs::path> below(const fs::path& path, const fs::path& base) {
  fs::path rel = path.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return rel;
}

}  // namespace

// The match keys of every name of the data folder. Without a mount table to
// read, or one that does not show the data folder's file system, the names
// are unknown, and each path is then looked at folder by folder.
class DataFolderFence::Names {
 public:
  Names(const fs::path& folder, const std::optional<FolderId>& id) : folder_(folder), id_(id) {}

  // Whether the match key `key` lies under one of the names; nothing when
  // the names are unknown. The mount table is looked at no more often than
  // kLook, as a batch asks for each of thousands of files: a fence made
  // before a mount knows of it within that time.
  std::optional<bool> holds(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Read at the first question that the folder's own name does not
    // answer: a fence only asked for its folder reads nothing.
    if (!opened_) {
      opened_ = true;
      looked_ = now;
      watch_ = platform::MountTableWatch::open();
      read();
    } else if (watch_ && now - looked_ >= kLook) {
      looked_ = now;
      if (watch_->changed()) read();
    }
    if (!keys_) return std::nullopt;
    return std::any_of(keys_->begin(), keys_->end(),
                       [&](const std::string& name) { return key_lies_under(key, name); });
  }

 private:
  void read() {
    keys_.reset();
    if (!id_ || !watch_) return;
    auto mounts = platform::read_mount_table();
    if (!mounts) return;
    // Where the data folder lies within its file system: below the root of
    // the last mount over it, which is what its canonical path goes through.
    std::optional<fs::path> inside;
    size_t best = 0;
    for (const platform::Mount& m : *mounts) {
      auto rel = below(folder_, m.mount_point);
      if (!rel || m.mount_point.native().size() < best) continue;
      best = m.mount_point.native().size();
      inside = m.device == id_->device ? std::optional(*rel == "." ? m.root : m.root / *rel)
                                       : std::nullopt;
    }
    if (!inside) return;
    std::vector<std::string> keys{path_match_key(folder_)};
    for (const platform::Mount& m : *mounts) {
      if (m.device != id_->device) continue;
      if (auto rel = below(*inside, m.root)) {
        keys.push_back(path_match_key(*rel == "." ? m.mount_point : m.mount_point / *rel));
      }
    }
    keys_ = std::move(keys);
  }

  static constexpr std::chrono::milliseconds kLook{100};

  const fs::path folder_;
  const std::optional<FolderId> id_;
  std::mutex mutex_;
  bool opened_ = false;
  std::chrono::steady_clock::time_point looked_;
  std::unique_ptr<platform::MountTableWatch> watch_;
  std::optional<std::vector<std::string>> keys_;
};

DataFolderFence::DataFolderFence(fs::path folder, std::optional<FolderId> id)
    : folder_(std::move(folder)),
      folder_key_(path_match_key(folder_)),
      id_(id),
      names_(std::make_shared<Names>(folder_, id_)) {}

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
  const std::string key = path_match_key(path);
  if (key_lies_under(key, folder_key_)) return true;
  if (!id_) return false;
  if (auto named = names_->holds(key)) return *named;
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
