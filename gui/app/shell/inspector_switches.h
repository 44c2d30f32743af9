// The environment variables that open the window to an inspector or to remote
// control: WebKit's remote inspector, served on a TCP port that every account
// on the machine can reach, and GTK's interactive inspector. Whoever reaches
// the page can call its commands and read the user's files through them, so
// the program drops these at start.
#pragma once

#include <string_view>

namespace tw::gui {

// Whether a GTK_DEBUG value turns GTK's interactive inspector on: its key
// "interactive", or "all" (which turns on every key it does not name), keys
// compared as GLib compares them.
bool gtk_debug_opens_inspector(std::string_view value);

// Removes those variables from the process's environment. Call it first,
// before GTK, WebKit or any thread starts: both read them once, when they
// start.
void drop_inspector_switches();

}  // namespace tw::gui
