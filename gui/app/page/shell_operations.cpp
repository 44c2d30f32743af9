/*
 * Decides how a call name from the page is handled, and checks the page's origin. Granted names
 * map to a `ShellOp`, listed shell names are refused, and every other name passes on as an
 * application command.
 */
#include "app/page/shell_operations.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "app/command/call_args.h"
#include "core/support/json_file.h"

namespace tw::gui {
namespace {

constexpr std::array<std::pair<std::string_view, ShellOp>, 6> kGranted = {{
    {"win_minimize", ShellOp::minimize},
    {"win_toggle_maximize", ShellOp::toggle_maximize},
    {"win_close", ShellOp::close},
    {"win_start_drag", ShellOp::start_drag},
    {"win_is_maximized", ShellOp::is_maximized},
    {"dialog_open", ShellOp::dialog_open},
}};

// Operations the shell has but the window does not grant: the title only
// changes through the set_win_title command, and the page gets no dialogs
// but the open form.
constexpr std::array<std::string_view, 18> kNotGranted = {
    "win_set_title",         "win_set_size",     "win_set_position",
    "win_set_min_size",      "win_set_max_size", "win_set_icon",
    "win_set_decorations",   "win_show",         "win_hide",
    "win_set_focus",         "win_create",       "win_set_fullscreen",
    "win_set_always_on_top", "win_maximize",     "dialog_save",
    "dialog_message",        "dialog_ask",       "dialog_confirm",
};

}  // namespace

PageCallRoute route_page_call(std::string_view name) {
  for (const auto& [n, op] : kGranted) {
    if (n == name) return {PageCallRoute::Kind::shell_op, op};
  }
  for (std::string_view n : kNotGranted) {
    // A refusal carries no operation; `minimize` only fills the field.
    if (n == name) return {PageCallRoute::Kind::refused, ShellOp::minimize};
  }
  // The default route is `Kind::other`.
  return {};
}

bool is_app_page(std::string_view uri) {
  return uri.size() > kAppOrigin.size() && uri.starts_with(kAppOrigin) &&
         uri[kAppOrigin.size()] == '/';
}

std::string refused_operation_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

Result<bool> dialog_wants_folder(std::string_view args_json) {
  // Parsing does not throw; bad text yields a discarded value, which is no object, so the answer
  // is false.
  const json parsed = json::parse(args_json, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("directory")) return false;
  // The key is present here, so its value is checked by `CallArgs::boolean`, whose failure carries
  // the refusal text.
  return CallArgs("dialog_open", args_json).boolean("directory");
}

}  // namespace tw::gui
