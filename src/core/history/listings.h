// The rows of the two listings shown to people: the documents that have
// history, and the versions of one document, both read through the cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

// One document as listed.
struct FileRow {
  std::string key;
  std::string name;  // the key after its last '/'
  int64_t last_epoch = 0;
  uint32_t versions = 0;  // all versions with hidden ones included, else the visible ones
  bool deleted = false;   // marked deleted in registry.json

  bool operator==(const FileRow&) const = default;
};

// One version as listed.
struct VersionRow {
  std::string uuid;
  int64_t epoch = 0;
  uint32_t seq = 0;  // 1 = the oldest version, hidden ones counted
  std::string src;   // the comment's source
  std::optional<std::string> note;
  uint32_t added = 0;  // 0 while not computed
  uint32_t removed = 0;
  std::optional<std::string> name;
  bool hidden = false;

  bool operator==(const VersionRow&) const = default;
};

// The documents of the data folder's vault, most recent first; without
// `include_hidden` only those with a visible version, counting those.
Result<std::vector<FileRow>> list_file_rows(bool include_hidden);

// Every version of `key`, newest first, hidden ones included.
Result<std::vector<VersionRow>> index_versions_of(const VaultPaths& paths, const std::string& key);

}  // namespace tw
