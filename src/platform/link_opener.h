// Handing a link to the user's desktop: `xdg-open LINK`, started detached.
#pragma once

#include <string>

#include "base/error.h"

namespace tw::platform {

// Starts `xdg-open` (looked up in PATH) with the single argument `link`, in
// a session of its own with its standard streams on /dev/null, and returns
// as soon as it runs; it is reaped in the background. Fails when it cannot
// be started.
Status open_link(const std::string& link);

}  // namespace tw::platform
