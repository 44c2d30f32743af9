// The desktop program's start-up: the migration check, the launch arguments,
// the application context built on a thread of its own, the window, and the
// event loop until the window closes.
#pragma once

#include "app/shell/app_hooks.h"

namespace tw::gui {

// Runs the program with the process's arguments; returns its exit code.
int run_app(int argc, char** argv, const AppHooks& hooks = {});

}  // namespace tw::gui
