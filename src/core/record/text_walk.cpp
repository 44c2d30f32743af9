#include "core/record/text_walk.h"

#include <algorithm>
#include <climits>

#include "core/record/record.h"
#include "core/vault/vault_key.h"
#include "platform/directory.h"
#include "platform/files.h"

namespace tw {

namespace fs = std::filesystem;

bool path_components_less(const fs::path& a, const fs::path& b) {
  // Comparing the texts with "/" below every other byte is the same as
  // comparing component by component.
  const std::string& x = a.native();
  const std::string& y = b.native();
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    const int cx = x[i] == '/' ? -1 : static_cast<unsigned char>(x[i]);
    const int cy = y[i] == '/' ? -1 : static_cast<unsigned char>(y[i]);
    return cx < cy;
  }
  return x.size() < y.size();
}

TextWalk walk_text_files(const fs::path& root, const IgnoreSet& ignore,
                         const DataFolderFence* fence) {
  TextWalk walk;
  // Every folder pushed has passed the component test, so each entry below
  // needs only its own name tested; a root with an ignored component
  // would fail every entry.
  if (is_ignored_path(root, ignore)) return walk;
  if (fence != nullptr) {
    if (fence->holds(root)) return walk;
    auto info = platform::file_info(root);
    if (info && fence->is_data_folder(info->device, info->inode)) return walk;
  }
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    auto entries = platform::list_dir(dir);
    if (!entries) continue;
    for (platform::DirEntry& entry : *entries) {
      if (entry.kind == platform::FileKind::symlink) continue;
      if (is_ignored_component(entry.name, ignore)) continue;
      fs::path path = dir / entry.name;
      // A name the system cannot take whole: nothing there can be opened,
      // and it must not pass for a document that was deleted.
      const bool too_long = path.native().size() >= PATH_MAX;
      if (entry.kind == platform::FileKind::directory) {
        if (fence != nullptr && fence->is_data_folder(entry.device, entry.inode)) continue;
        if (too_long) {
          walk.too_long.push_back(std::move(path));
        } else {
          pending.push_back(std::move(path));
        }
      } else if (entry.kind == platform::FileKind::regular && entry.size <= kMaxRecordBytes &&
                 is_supported_text(path)) {
        (too_long ? walk.too_long : walk.files).push_back(std::move(path));
      }
    }
  }
  std::sort(walk.files.begin(), walk.files.end(), path_components_less);
  return walk;
}

}  // namespace tw
