// The optional trace of recording decisions, one line per decision, in the
// file named by TARNWICK_TRACE.
#pragma once

#include <string_view>

namespace tw {

// Appends "<unix ms> <event> <key>\n" to the trace file; never fails.
void trace_event(std::string_view event, std::string_view key);

}  // namespace tw
