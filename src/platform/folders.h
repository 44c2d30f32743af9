// Whole folders: one rename that keeps the system's reason for a failure, and
// the removal of a real folder with everything in it.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tw::platform {

// Renames `from` to `to` with one system call; 0, or the errno of the failure
// (callers act on the reason, e.g. a busy folder or one already gone).
int rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// True when `path` itself is a folder (a link to one is not).
bool is_real_folder(const std::filesystem::path& path);

// Removes `path` with everything in it, but only when `path` itself is a
// folder: a file or a link there is refused, and links inside are removed,
// never followed.
Status remove_folder_tree(const std::filesystem::path& path);

}  // namespace tw::platform
