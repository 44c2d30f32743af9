/*
 * Reads the system clock and truncates its offset from the epoch to seconds or milliseconds.
 */
#include "platform/wall_clock.h"

namespace tw::platform {

std::chrono::system_clock::duration since_unix_epoch() {
  return std::chrono::system_clock::now().time_since_epoch();
}

int64_t now_unix_seconds() {
  // duration_cast truncates toward zero, so -1.5 s becomes -1.
  return std::chrono::duration_cast<std::chrono::seconds>(since_unix_epoch()).count();
}

int64_t now_unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_unix_epoch()).count();
}

}  // namespace tw::platform
