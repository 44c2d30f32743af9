// Where a downloaded installer is kept and how it is started: a file named
// after its address in the user's private temporary folder, run detached
// with the single argument "/S".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw::gui::update {

inline constexpr std::string_view kFallbackInstallerName = "tarnwick-setup-update.exe";
inline constexpr size_t kLongestInstallerName = 120;  // bytes

// The part of `url` after its last "/", cut at its first "?". The fallback
// name when that is empty, ".", "..", longer than 120 bytes, or holds "\",
// ":" or a control character. Percent escapes and a "#" part stay as they
// are.
std::string installer_file_name(std::string_view url);

// The user's private temporary folder for installers:
// ${TMPDIR:-/tmp}/tarnwick-UID.
std::filesystem::path installer_folder();

// Starts the program at `path` with the single argument "/S", in a session
// of its own, sharing our standard streams, never through a shell, and
// never waited for. The error is the system's.
Status spawn_installer(const std::filesystem::path& path);

}  // namespace tw::gui::update
