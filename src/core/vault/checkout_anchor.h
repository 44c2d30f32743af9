// The files in which Fossil records which repository the checkout belongs to.
#pragma once

#include <filesystem>

namespace tw {

// Deletes `_FOSSIL_` and `.fslckout` in the checkout of data folder `root`,
// ignoring every failure.
void remove_anchor_files(const std::filesystem::path& root);

// True when either anchor file exists in the checkout of `root`.
bool has_anchor_file(const std::filesystem::path& root);

}  // namespace tw
