// Whether the running copy is the installed one: the installer records its
// install folder in the file tarnwick/InstallDir of the user's configuration
// folder; a copy running from anywhere else is portable.
#pragma once

#include <filesystem>

namespace tw::gui::update {

// The file the installer writes: "{config}/tarnwick/InstallDir".
std::filesystem::path install_dir_file(const std::filesystem::path& config_dir);

// True when the running program's folder, links resolved, is exactly the
// folder the InstallDir file names. Every failure (no file, an empty or
// oversized one, a folder that does not exist) gives false.
bool installed_form();

}  // namespace tw::gui::update
