// The command dispatcher: the page calls a command by name with a JSON object
// of arguments; each call runs as a task of its own and answers exactly once
// with its result or its error value.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command/launch_state.h"
#include "app/command/shell_port.h"
#include "app/dispatch/task_runner.h"
#include "app/tools/tools_cache.h"
#include "app/update/net_settings.h"
#include "app/update/upgrade_state.h"

namespace tw::gui {

// The reply to one call: `ok` with the result as JSON text, or not with the
// error value as JSON text (an ErrPayload object or a plain string). A whole
// document comes as its text instead, for the window to hand to the page as
// a string value of its own: as JSON, a control character would grow sixfold.
struct CallReply {
  bool ok = false;
  std::string json;                 // empty when `text` holds the result
  std::optional<std::string> text;  // valid UTF-8

  // The value as JSON text either way: `text` as the JSON string that the
  // page would decode to the same text.
  std::string as_json() const;
};

// Receives the reply, on a worker thread.
using ReplySink = std::function<void(CallReply)>;

class Dispatcher {
 public:
  // `launch` is the start-up's LaunchState, fixed for the dispatcher's life;
  // `net` how the updater and the tools menu reach the network.
  explicit Dispatcher(std::optional<LaunchState> launch, update::NetSettings net = {});
  // Waits for the calls in flight to answer.
  ~Dispatcher() = default;

  // True when `name` is a command (exact bytes): its task is started and
  // `reply` is called once it ends. False for any other name, and nothing
  // runs; the shell answers with unknown_command_text. Never waits.
  bool invoke(std::string_view name, std::string args_json, std::shared_ptr<ShellPort> window,
              ReplySink reply);

  const std::optional<LaunchState>& launch_state() const { return launch_; }

 private:
  const std::optional<LaunchState> launch_;
  const update::NetSettings net_;
  update::UpgradeState upgrade_;
  tools::ToolsCache tools_cache_;
  TaskRunner tasks_;  // last: joined before anything the tasks use goes
};

// Every command's name, in the table's order.
std::vector<std::string_view> command_names();

// "Command {} not found".
std::string unknown_command_text(std::string_view name);

}  // namespace tw::gui
