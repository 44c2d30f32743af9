// Starting the daemon at login: the user's autostart entry that runs
// `"PROGRAM" start --boot` (with TARNWICK_HOME when it is set), its removal,
// the question whether it is in place, and the clean-up of the entry the
// former product left.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace tw {

// TARNWICK_AUTOSTART_VALUE when set and valid UTF-8 (an empty text included),
// else "tarnwick"; read on every call.
std::string autostart_value_name();

// The command the entry runs, as shown on the console: "\"{}\" start --boot"
// with the path as text, after "env TARNWICK_HOME={} " when that variable is
// set (its value absolute, in quotes when it holds a blank).
std::string autostart_command_line(const std::filesystem::path& exe);

// Writes (enable) or deletes the entry named by autostart_value_name(); a
// missing entry counts as deleted. Under the default name the former
// product's entry goes as well, its failures ignored.
Status write_autostart_entry(bool enable, const std::filesystem::path& exe);

// True when the entry exists, is not hidden and runs exactly `exe` with
// `start --boot` and the TARNWICK_HOME that it would carry if written now.
Result<bool> autostart_query(const std::filesystem::path& exe);

}  // namespace tw
