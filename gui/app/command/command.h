// What every desktop command shares: its answer, what the shell supplies to
// a call, and the one signature of a command's function.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/command/call_args.h"
#include "app/command/err_payload.h"
#include "app/command/launch_state.h"
#include "app/command/shell_port.h"
#include "core/support/json_file.h"

namespace tw::gui {

// The shell's own refusal of a call (a missing or mistyped argument): the
// page receives the text as a plain JSON string.
struct Refusal {
  std::string text;
};

// A whole document as a string result: its text, decoded and valid UTF-8. It
// is handed on as it is, never written as JSON on the way (where a control
// character grows sixfold).
struct DocumentText {
  std::string text;
};

// A command's answer: its result, the failure of its own work, or the refusal
// of its arguments.
using Answer = std::variant<ordered_json, ErrPayload, Refusal, DocumentText>;

// The refusal carried by a failed argument lookup.
inline Answer refused(const Error& error) {
  return Refusal{error.message()};
}

// What the shell supplies to one call besides its arguments. A command that
// keeps state for the whole run (the updater, the tools menu) receives it
// from the dispatcher as parameters of its own.
struct CallEnv {
  ShellPort& window;                         // the calling window
  const std::optional<LaunchState>& launch;  // nothing while not stored
};

using CommandFn = Answer (*)(const CallArgs& args, CallEnv& env);

}  // namespace tw::gui
