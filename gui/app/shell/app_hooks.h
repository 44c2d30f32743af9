// What a caller of the shell may watch while it runs; the program passes
// none, the start-up benchmark times the first command with it.
#pragma once

#include <functional>
#include <string_view>

namespace tw::gui {

struct AppHooks {
  // A page call has been handed to the dispatcher (main thread).
  std::function<void(std::string_view name)> on_command;
};

}  // namespace tw::gui
