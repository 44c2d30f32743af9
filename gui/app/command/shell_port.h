// What a command may ask of the window that called it. The window carries
// messages between the page and the dispatcher; tests put a fake in its
// place. Called from worker threads: an implementation hands the work to
// its own thread.
#pragma once

#include <string>

#include "base/error.h"

namespace tw::gui {

class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Sets the window's title; the error carries the shell's own text.
  virtual Status set_title(const std::string& title) = 0;
  // Sends event `name` with the JSON text `payload` to the page.
  virtual void emit(const std::string& name, const std::string& payload) = 0;
  // Ends the program with exit code `code`.
  virtual void exit(int code) = 0;
};

}  // namespace tw::gui
