// The user's configuration folder of the XDG rules.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tw::platform {

// $XDG_CONFIG_HOME when that is an absolute path, else $HOME/.config; an
// error when neither is set.
Result<std::filesystem::path> user_config_dir();

}  // namespace tw::platform
