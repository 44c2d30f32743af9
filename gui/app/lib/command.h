// What every desktop command shares: its answer, what the shell supplies to
// a call, and the one signature of a command's function.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/lib/call_args.h"
#include "app/lib/err_payload.h"
#include "app/lib/launch_state.h"
#include "app/lib/shell_port.h"
#include "app/tools/tools_cache.h"
#include "app/update/net_settings.h"
#include "app/update/upgrade_state.h"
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

// What the shell supplies to one call besides its arguments.
struct CallEnv {
  ShellPort& window;                         // the calling window
  const std::optional<LaunchState>& launch;  // nothing while not stored
  // The updater's and the tools menu's state for the whole run, and how
  // they reach the network.
  const update::NetSettings& net;
  update::UpgradeState& upgrade;
  tools::ToolsCache& tools_cache;
};

using CommandFn = Answer (*)(const CallArgs& args, CallEnv& env);

}  // namespace tw::gui
