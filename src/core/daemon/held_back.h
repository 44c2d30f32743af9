// Documents whose change the record throttle held back: each becomes due once
// its last commit is a whole minimum interval old, when the daemon records
// it, so that a held-back save never waits for the next edit or scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/lists/hashcache.h"
#include "core/support/monotonic_clock.h"

namespace tw {

// The instant at which the change held back in `entry` passes the throttle,
// on the monotonic clock that reads `now` while the wall clock reads
// `now_unix`; nothing when the entry holds nothing back. `now` itself when
// the interval has passed, or when the last commit lies in the future (the
// clock went back) or is unknown.
std::optional<MonoTime> held_back_due(const FileStat& entry, uint64_t min_interval,
                                      uint64_t now_unix, MonoTime now);

struct HeldBack {
  std::string path;  // the document's path as text
  MonoTime due;
  bool operator==(const HeldBack&) const = default;
};

// Every document of `cache` with a change held back, in key order.
std::vector<HeldBack> held_back_documents(const HashCache& cache, uint64_t min_interval,
                                          uint64_t now_unix, MonoTime now);

}  // namespace tw
