// Progress of a long batch (a scan, the first versions of a watched folder),
// for a caller that shows it.
#pragma once

#include <cstdint>
#include <functional>

namespace tw {

// Told how many files of how many are done: before each file and once when
// all are.
using BatchProgress = std::function<void(uint64_t done, uint64_t total)>;

}  // namespace tw
