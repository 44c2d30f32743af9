// The tests that decide whether a path belongs to a watched folder. Paths
// compare exactly, as the Linux file system names them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The text a path is compared by: its bytes as UTF-8, invalid sequences
// replaced by U+FFFD. Only ever compared, never stored.
std::string path_match_key(const std::filesystem::path& path);

// True when match key `key` equals `folder_key` or continues it after a "/".
bool key_lies_under(std::string_view key, std::string_view folder_key);

// True when `path` lies under the first qualifying folder of `folders`.
bool is_under_watched_dir(const std::filesystem::path& path,
                          const std::vector<std::string>& folders);

}  // namespace tw
