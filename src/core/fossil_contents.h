// Stored contents of one document read in batches: one Fossil run for many
// versions instead of one `cat` each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace tw {

// The stored bytes of `key` at each of `checkins` (check-in ids), by id.
// An id that holds no content of the key is missing from the result.
Result<std::map<std::string, std::string>> fossil_file_contents(
    const std::filesystem::path& folder, const std::string& key,
    const std::vector<std::string>& checkins);

// The stored size of `key` at every check-in that holds it, by check-in id.
Result<std::map<std::string, uint64_t>> fossil_file_sizes(const std::filesystem::path& folder,
                                                          const std::string& key);

}  // namespace tw
