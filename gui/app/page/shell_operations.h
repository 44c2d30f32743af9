// What the page may do: the shell's own operations that it may call besides
// the application commands, and the one origin it may be shown from.
// Everything not granted is refused with the shell's text, whatever the page
// sends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw::gui {

// The scheme and origin the page is served from.
inline constexpr std::string_view kAppScheme = "tarnwick";
inline constexpr std::string_view kAppOrigin = "tarnwick://localhost";

// True for an address of the application's own page (its origin, then "/").
bool is_app_page(std::string_view uri);

enum class ShellOp {
  minimize,         // win_minimize
  toggle_maximize,  // win_toggle_maximize
  close,            // win_close
  start_drag,       // win_start_drag: move the window with the pointer
  is_maximized,     // win_is_maximized
  dialog_open,      // dialog_open {directory, multiple}: one file or one folder
};

// How the shell treats a call of `name` from the page.
struct PageCallRoute {
  enum class Kind {
    shell_op,  // a granted operation: `op`
    refused,   // an operation of the shell that the window does not grant
    other,     // not the shell's: an application command, or unknown
  };
  Kind kind = Kind::other;
  ShellOp op = ShellOp::minimize;
};

PageCallRoute route_page_call(std::string_view name);

// "Command {} not allowed by ACL".
std::string refused_operation_text(std::string_view name);

// Whether dialog_open with the argument text `args_json` asks for a folder:
// false when the option is missing (or the text is no object); a refusal
// text when the option is not a boolean.
Result<bool> dialog_wants_folder(std::string_view args_json);

}  // namespace tw::gui
