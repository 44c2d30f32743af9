#include "core/record/record_trace.h"

#include <fmt/format.h>

#include <chrono>

#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tw {

void trace_event(std::string_view event, std::string_view key) {
  const auto target = platform::env_var("TARNWICK_TRACE");
  if (!target || target->empty() || !is_valid_utf8(*target)) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  (void)platform::append_file(*target, fmt::format("{} {} {}\n", ms, event, key));
}

}  // namespace tw
