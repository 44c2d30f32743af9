// The process's environment and its place in the system: variables, the
// working folder, the running program's own path, the user's login name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tw::platform {

// The value of `name`, or nothing when it is not set (an empty value is set).
std::optional<std::string> env_var(const char* name);

// Removes `name` from the environment this process and its children see.
// Only while no other thread runs: the environment is not thread-safe.
Status unset_env_var(const char* name);

Result<std::filesystem::path> current_dir();

// The absolute path of the running executable.
Result<std::filesystem::path> self_exe_path();

// The login name of the real user id, or nothing when it has none.
std::optional<std::string> login_name();

}  // namespace tw::platform
