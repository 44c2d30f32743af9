#include "core/vault/path_match.h"

#include "base/path_text.h"

namespace tw {

std::string path_match_key(const std::filesystem::path& path) {
  return path_text(path);
}

bool key_lies_under(std::string_view key, std::string_view folder_key) {
  if (key.size() == folder_key.size()) return key == folder_key;
  // A folder key already ending in "/" (the root) needs a second one, so
  // nothing below the root lies under it.
  return key.size() > folder_key.size() && key.substr(0, folder_key.size()) == folder_key &&
         key[folder_key.size()] == '/';
}

bool is_under_watched_dir(const std::filesystem::path& path,
                          const std::vector<std::string>& folders) {
  if (folders.empty()) return false;
  const std::string key = path_match_key(path);
  for (const std::string& folder : folders) {
    if (key_lies_under(key, path_match_key(folder))) return true;
  }
  return false;
}

}  // namespace tw
