// Stored contents of many versions read in batches: one Fossil run for many
// (document, check-in) pairs instead of one `cat` each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tw {

// One document at one check-in.
struct StoredVersion {
  std::string key;
  std::string checkin;
  auto operator<=>(const StoredVersion&) const = default;
};

// The stored bytes of each pair; a pair without content is missing from the
// result. The caller keeps a batch small enough for one command line.
Result<std::map<StoredVersion, std::string>> fossil_version_contents(
    const std::filesystem::path& folder, const std::vector<StoredVersion>& versions);

// The stored size of every (document, check-in) pair of the repository.
Result<std::map<StoredVersion, uint64_t>> fossil_version_sizes(const std::filesystem::path& folder);

}  // namespace tw
