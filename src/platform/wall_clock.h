// The wall clock: the time of day as the system keeps it, set back or
// forward at will (waits are measured on the monotonic clock instead).
#pragma once

#include <chrono>
#include <cstdint>

namespace tw::platform {

// The time since 1970-01-01 UTC; negative while the clock is set before it.
std::chrono::system_clock::duration since_unix_epoch();

// The same in whole seconds, cut towards 1970.
int64_t now_unix_seconds();

// The same in whole milliseconds, cut towards 1970.
int64_t now_unix_millis();

}  // namespace tw::platform
