// A short text kept with an open file in an extended attribute of its own
// ("user.tarnwick." and the name), so that it stays with that file (inode)
// and no other: a replacement through a rename starts without it. File
// systems without such attributes keep no note.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw::platform {

// Sets the note `name` of the file open as `fd`.
Status set_file_note(int fd, std::string_view name, std::string_view value);

// The note `name` of the file open as `fd`; nothing when it has none or it
// cannot be read.
std::optional<std::string> file_note(int fd, std::string_view name);

}  // namespace tw::platform
