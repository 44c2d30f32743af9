// What a document holds on disk, stored as a version before a restore writes
// anything over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/fossil/fossil_queries.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"

namespace tw {

// The source and note of a safety version: the disk's text before a restore.
inline constexpr const char* kSafetySource = "ombrel-safety";
inline constexpr const char* kSafetyNote = "restore 前快照:磁盘现状与库内最新版不同";

// What the document held on disk once that content was stored: the file as
// it was read, its content and hash, and the number of the version holding
// it.
struct HeldState {
  platform::FileInfo info;
  std::string text;
  std::string hash;
  size_t version = 0;
};

// Makes sure the document's current content is stored before anything is
// written over it: when it differs from the newest version it is recorded as
// a safety version, and read again until the newest version holds what the
// disk holds. `history` is the document's, newest first, as last read.
// Nothing when there is no regular file at `file`. The comparison is by
// content: an edit that kept size and modification time still counts.
Result<std::optional<HeldState>> secure_disk_state(const VaultPaths& paths,
                                                   const std::filesystem::path& file,
                                                   const std::string& key,
                                                   std::vector<HistoryRow> history);

// Whether the open file `fd`, whose metadata is `now`, still holds what
// `held` saw: the same file with the same size and time does; another time
// does when its content hashes alike.
bool still_holds(int fd, const platform::FileInfo& now, const HeldState& held);

// The number of the document's newest version.
Result<size_t> newest_version_number(const VaultPaths& paths, const std::string& key);

}  // namespace tw
