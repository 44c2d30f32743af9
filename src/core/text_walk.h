// Finding the text files below a watched folder.
#pragma once

#include <filesystem>
#include <vector>

#include "core/ignore_list.h"

namespace tw {

// The supported text files of at most 16 MiB below `root`, without ignored
// paths and without following or keeping symbolic links, sorted component by
// component, each by its bytes. Unreadable folders and entries are skipped,
// and so is the folder `skip` (when not empty) with everything below it.
std::vector<std::filesystem::path> walk_text_files(const std::filesystem::path& root,
                                                   const IgnoreSet& ignore,
                                                   const std::filesystem::path& skip = {});

// The order of walk_text_files: component by component, each by its bytes.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tw
