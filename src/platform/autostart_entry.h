// The XDG autostart entry: a desktop entry file in the user's autostart
// folder that the desktop session runs at login. Everything about that file
// format lives here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tw::platform {

// $XDG_CONFIG_HOME/autostart when that variable is an absolute path, else
// $HOME/.config/autostart; an error when neither is set.
Result<std::filesystem::path> autostart_dir();

// Variables set for a command, in order.
using EntryEnvironment = std::vector<std::pair<std::string, std::string>>;

// What an entry holds for us.
struct AutostartEntry {
  std::string name;                  // Name=
  std::string comment;               // Comment=
  std::vector<std::string> command;  // Exec=, as separate arguments
  // Hidden=true, or GNOME's X-GNOME-Autostart-enabled=false: the session
  // does not run it.
  bool hidden = false;
  // Variables the command runs with: Exec=env NAME=VALUE… before the
  // program, since an entry has no key of its own for them.
  EntryEnvironment env;
};

// The Exec= value as written in the file: "env" and NAME=VALUE for each
// variable of `env` when there are any, then the program quoted, other
// arguments quoted only when they need it, `"`, `\`, `$` and `` ` `` escaped
// inside quotes, `%` doubled, then the whole escaped as a string value.
std::string exec_value(const std::vector<std::string>& command, const EntryEnvironment& env = {});

// The variables and the command of Exec= arguments: a leading "env" and the
// NAME=VALUE arguments after it become variables.
std::pair<EntryEnvironment, std::vector<std::string>> split_environment(
    std::vector<std::string> args);

// The arguments of an Exec= value as written in the file; nothing when a
// quote is not closed.
std::optional<std::vector<std::string>> parse_exec_value(std::string_view value);

// The whole text of a desktop entry file for `entry`.
std::string render_autostart_entry(const AutostartEntry& entry);

// The keys of the [Desktop Entry] group of `text`; a broken Exec= reads as
// an empty command.
AutostartEntry parse_autostart_entry(std::string_view text);

// Writes `entry` to `file` through a temporary file and a rename, creating
// the folder (mode 0700) when it is missing.
Status write_autostart_entry_file(const std::filesystem::path& file, const AutostartEntry& entry);

// The entry in `file`, or nothing when the file or its folder is missing.
Result<std::optional<AutostartEntry>> read_autostart_entry_file(const std::filesystem::path& file);

// Deletes `file`; a missing file or folder counts as deleted.
Status delete_autostart_entry_file(const std::filesystem::path& file);

}  // namespace tw::platform
