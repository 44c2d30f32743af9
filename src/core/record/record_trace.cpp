/*
 * Appends one timestamped line per recording decision to the file named by the TARNWICK_TRACE
 * environment variable.
 */
#include "core/record/record_trace.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/wall_clock.h"

namespace tw {

void trace_event(std::string_view event, std::string_view key) {
  // The variable is read on every call, so setting or clearing it takes effect at the next event.
  const auto target = platform::env_var("TARNWICK_TRACE");
  // An unset, empty or non-UTF-8 value turns tracing off, and a failed append is ignored, so the
  // caller is never failed.
  if (!target || target->empty() || !is_valid_utf8(*target)) return;
  (void)platform::append_file(*target,
                              fmt::format("{} {} {}\n", platform::now_unix_millis(), event, key));
}

}  // namespace tw
