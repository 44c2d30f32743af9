// What the process's standard streams are connected to.
#pragma once

namespace tw::platform {

// True when standard input is a terminal (not a file, a pipe or /dev/null).
bool stdin_is_terminal();

// True when standard error is a terminal.
bool stderr_is_terminal();

}  // namespace tw::platform
