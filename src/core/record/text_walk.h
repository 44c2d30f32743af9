// Finding the text files below a watched folder.
#pragma once

#include <filesystem>
#include <vector>

#include "core/lists/ignore_list.h"
#include "core/vault/data_folder_fence.h"

namespace tw {

// What a walk found below its root.
struct TextWalk {
  // The supported text files of at most 16 MiB, sorted.
  std::vector<std::filesystem::path> files;
  // Paths longer than the system takes (PATH_MAX), which can be neither
  // opened nor recorded: such files, and such folders, whose contents stay
  // unseen; in the order met.
  std::vector<std::filesystem::path> too_long;
};

// The supported text files of at most 16 MiB below `root`, without ignored
// paths and without following or keeping symbolic links, sorted component by
// component, each by its bytes. Unreadable folders and entries are skipped,
// and so is the data folder of `fence` (when given) with everything below
// it, under whatever name the walk meets it.
TextWalk walk_text_files(const std::filesystem::path& root, const IgnoreSet& ignore,
                         const DataFolderFence* fence = nullptr);

// The order of walk_text_files: component by component, each by its bytes.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tw
