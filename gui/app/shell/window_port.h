// The window as the commands see it (ShellPort): its title, events to its
// page, the program's end. Commands call it from worker threads; the work is
// done on the main thread, and once the window is gone every request fails
// or is dropped at once, so that no worker waits for a loop that has ended.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "app/command/shell_port.h"

namespace tw::gui {

class WindowPort final : public ShellPort {
 public:
  // Main thread.
  WindowPort(GtkWindow* window, WebKitWebView* view);

  Status set_title(const std::string& title) override;
  void emit(const std::string& name, const std::string& payload) override;
  void exit(int code) override;

  // Main thread: the window is gone.
  void close();
  // The code asked for by exit(), if any.
  std::optional<int> exit_code() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tw::gui
