/*
 * Routes a command name from the page to its handler through a fixed table, runs the handler as a
 * task and turns its Answer into one CallReply. Handlers that need state kept for the whole run
 * get it through a RunState built per task from the dispatcher's members; the rest are wrapped by
 * plain and never see it. The reply carries JSON text, or a document's raw text that as_json
 * escapes only when asked. An exception thrown by a handler becomes an error payload, so each
 * submitted call still replies.
 */
#include "app/dispatch/dispatcher.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "app/commands/commands.h"
#include "app/dispatch/document_json.h"
#include "app/tools/tools_command.h"
#include "app/update/update_commands.h"
#include "base/utf8.h"

namespace tw::gui {
namespace {

// What the commands keep for the whole run, besides what each call brings.
struct RunState {
  // These refer to Dispatcher members, so every call sees the same objects and they live as long
  // as the dispatcher.
  const update::NetSettings& net;
  update::UpgradeState& upgrade;
  tools::ToolsCache& tools_cache;
};

using BoundFn = Answer (*)(const CallArgs& args, CallEnv& env, RunState& run);

struct CommandEntry {
  std::string_view name;
  BoundFn run;
};

// A command that keeps nothing for the run.
template <CommandFn f>
Answer plain(const CallArgs& args, CallEnv& env, RunState&) {
  // Adapts a two-argument command to BoundFn; each instance is an ordinary function whose address
  // can sit in the constexpr table.
  return f(args, env);
}

// invoke takes the first entry whose name matches, and command_names lists them in this order, so
// a name must appear once.
constexpr std::array kCommands = {
    CommandEntry{"vault_status", plain<cmd::vault_status>},
    CommandEntry{"vault_init", plain<cmd::vault_init>},
    CommandEntry{"launch_info", plain<cmd::launch_info>},
    CommandEntry{"set_win_title", plain<cmd::set_win_title>},
    CommandEntry{"daemon_start", plain<cmd::daemon_start>},
    CommandEntry{"daemon_stop", plain<cmd::daemon_stop>},
    CommandEntry{"autostart_status", plain<cmd::autostart_status>},
    CommandEntry{"autostart_set", plain<cmd::autostart_set>},
    CommandEntry{"app_version", plain<cmd::app_version>},
    CommandEntry{"record_interval_get", plain<cmd::record_interval_get>},
    CommandEntry{"record_interval_set", plain<cmd::record_interval_set>},
    CommandEntry{"watch_list", plain<cmd::watch_list>},
    CommandEntry{"watch_add", plain<cmd::watch_add>},
    CommandEntry{"watch_remove", plain<cmd::watch_remove>},
    CommandEntry{"list_files", plain<cmd::list_files>},
    CommandEntry{"list_versions", plain<cmd::list_versions>},
    CommandEntry{"version_text", plain<cmd::version_text>},
    CommandEntry{"disk_text", plain<cmd::disk_text>},
    CommandEntry{"read_file_text", plain<cmd::read_file_text>},
    CommandEntry{"set_name", plain<cmd::set_name>},
    CommandEntry{"hide_version", plain<cmd::hide_version>},
    CommandEntry{"unhide_version", plain<cmd::unhide_version>},
    CommandEntry{"restore_version", plain<cmd::restore_version>},
    CommandEntry{"update_check",
                 [](const CallArgs& args, CallEnv& env, RunState& run) {
                   // A lambda without captures converts to BoundFn, and passes on only the pieces
                   // of RunState this command uses.
                   return cmd::update_check(args, env, run.net, run.upgrade);
                 }},
    CommandEntry{"update_run",
                 [](const CallArgs& args, CallEnv& env, RunState& run) {
                   return cmd::update_run(args, env, run.net, run.upgrade);
                 }},
    CommandEntry{"update_open_url", plain<cmd::update_open_url>},
    CommandEntry{"tools_manifest",
                 [](const CallArgs& args, CallEnv& env, RunState& run) {
                   return cmd::tools_manifest(args, env, run.net, run.tools_cache);
                 }},
};

// `value` as compact JSON text; a value that cannot be written (text that is
// not UTF-8) fails with the writer's message.
Result<std::string> to_json_text(const ordered_json& value) {
  // Quoting a string directly is many times faster than the general writer.
  if (value.is_string() && is_valid_utf8(value.get_ref<const std::string&>())) {
    // Strings that are not UTF-8 skip this path and reach dump, whose strict default throws; the
    // catch turns that into an error.
    return json_quote(value.get_ref<const std::string&>());
  }
  try {
    return value.dump();
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

CallReply error_reply(const std::string& text) {
  // Replacing invalid bytes with U+FFFD means writing the message cannot throw.
  return CallReply{false, ordered_json(text).dump(-1, ' ', false, json::error_handler_t::replace),
                   std::nullopt};
}

CallReply to_reply(Answer answer) {
  if (auto* result = std::get_if<ordered_json>(&answer)) {
    auto text = to_json_text(*result);
    if (!text) return error_reply(text.error().render());
    return CallReply{true, std::move(*text), std::nullopt};
  }
  if (auto* written = std::get_if<JsonText>(&answer)) {
    return CallReply{true, std::move(written->text), std::nullopt};
  }
  if (auto* document = std::get_if<DocumentText>(&answer)) {
    return CallReply{true, {}, std::move(document->text)};
  }
  if (auto* failure = std::get_if<ErrPayload>(&answer)) {
    // Invalid bytes in a message are replaced rather than losing the message.
    return CallReply{
        false, err_payload_json(*failure).dump(-1, ' ', false, json::error_handler_t::replace),
        std::nullopt};
  }
  // Every other alternative is handled above, so what remains is a Refusal, sent as a plain JSON
  // string.
  return error_reply(std::get<Refusal>(answer).text);
}

}  // namespace

Dispatcher::Dispatcher(std::optional<LaunchState> launch, update::NetSettings net)
    : launch_(std::move(launch)), net_(std::move(net)) {}

bool Dispatcher::invoke(std::string_view name, std::string args_json,
                        std::shared_ptr<ShellPort> window, ReplySink reply) {
  const CommandEntry* entry = nullptr;
  for (const CommandEntry& e : kCommands) {
    if (e.name == name) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) return false;
  tasks_.submit([this, entry, args = std::move(args_json), window = std::move(window),
                 reply = std::move(reply)]() {
    // The name comes from the table, whose string_view stays valid for the program's life, not
    // from `name`, which may be gone once invoke has returned.
    const CallArgs call_args(entry->name, args);
    CallEnv env{*window, launch_};
    RunState run{net_, upgrade_, tools_cache_};
    Answer answer;
    try {
      answer = entry->run(call_args, env, run);
    } catch (const std::exception& e) {
      // A library that throws is a fault of ours; the call still answers.
      answer = ErrPayload{e.what(), std::nullopt};
    }
    // Runs on the worker thread, once per submitted task.
    reply(to_reply(std::move(answer)));
  });
  return true;
}

std::string CallReply::as_json() const {
  // A document is escaped into a JSON string only here, when a caller wants JSON.
  return text ? document_json(*text) : json;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  names.reserve(std::size(kCommands));
  for (const CommandEntry& e : kCommands) names.push_back(e.name);
  return names;
}

std::string unknown_command_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace tw::gui
