// How the updater and the tools menu reach the network, and their waits. The
// program uses the defaults; tests trust their own certificate, shorten the
// waits and move the clock.
#pragma once

#include <cstdint>
#include <functional>

#include "app/update/http_client.h"

namespace tw::gui::update {

struct NetSettings {
  HttpTrust trust;
  // The update check: each source is abandoned this long after the check
  // began; each request's own limit, which the deadline always beats.
  milliseconds check_deadline{5000};
  milliseconds check_timeout{6000};
  // The installer download.
  milliseconds connect_timeout{10000};
  milliseconds stall_limit{60000};
  // Between the "install" event and the end of the program.
  milliseconds exit_pause{400};
  // The tools manifest request.
  milliseconds tools_timeout{10000};
  // Whole Unix seconds for the tools cache; empty: the system clock.
  std::function<uint64_t()> now_unix_secs;
};

}  // namespace tw::gui::update
