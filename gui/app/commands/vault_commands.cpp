// Vault status and creation, the launch information and the window title.
#include <fmt/format.h>

#include "app/commands/commands.h"
#include "base/path_text.h"
#include "base/utf8.h"
#include "core/daemon/daemon_lock.h"
#include "core/setup/vault_init.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"

namespace tw::gui::cmd {
namespace {

ordered_json optional_text_json(const std::optional<std::string>& text) {
  return json_or_null(text ? std::optional(lossy_utf8(*text)) : std::nullopt);
}

// The history key of the launch file; nothing without a vault (not an
// error: the page then opens its home view).
Result<std::optional<std::string>> locate_history(const std::string& file) {
  auto vault = open_vault();
  if (!vault) return std::optional<std::string>();
  auto failure = [&file](const Error& e) {
    return Error(fmt::format("无法定位 {} 的历史: {}", lossy_utf8(file), e.render()));
  };
  auto absolute = abs_path(fs::path(file));
  if (!absolute) return failure(absolute.error());
  auto key = vault_key(*vault, *absolute);
  if (!key) return failure(key.error());
  return std::optional<std::string>(std::move(*key));
}

ordered_json compare_json(const std::optional<CompareTarget>& compare) {
  if (!compare) return nullptr;
  ordered_json j = ordered_json::object();
  j["kind"] = compare->kind;
  j["left"] = lossy_utf8(compare->left);
  j["right"] = lossy_utf8(compare->right);
  return j;
}

}  // namespace

Answer vault_status(const CallArgs&, CallEnv&) {
  ordered_json j = ordered_json::object();
  auto vault = open_vault();
  if (!vault) {
    j["initialized"] = false;
    j["homePath"] = path_text(data_dir());
    j["daemonPid"] = nullptr;
    j["daemonRunning"] = false;
    return j;
  }
  // One look at the daemon for both fields, so they never disagree. A daemon
  // whose heartbeat has been silent for 15 s (stopped, or stuck) is shown as
  // not running, although it still holds its lock.
  const DaemonProbe daemon = probe_daemon(vault->root);
  const bool running = daemon.held && !daemon.hung();
  j["initialized"] = true;
  j["homePath"] = path_text(vault->root);
  j["daemonPid"] = json_or_null(running ? daemon.pid() : std::nullopt);
  j["daemonRunning"] = running;
  return j;
}

Answer vault_init(const CallArgs&, CallEnv&) {
  if (open_vault()) return nullptr;
  // The settings page works without a vault: a config.toml found here holds
  // what the user chose before creating one, and takes the template's place.
  // One that cannot be read is refused before anything is made.
  const fs::path config = vault_paths(data_dir()).config;
  if (platform::link_info(config)) {
    if (auto read = platform::read_file(config); !read) {
      return core_failure(std::move(read).error().context("读 config.toml 失败"));
    }
  }
  auto made = init_vault(ExistingSettings::keep);
  if (!made) return core_failure(made.error());
  return nullptr;
}

Answer launch_info(const CallArgs&, CallEnv& env) {
  ordered_json j = ordered_json::object();
  if (!env.launch) {
    for (const char* key : {"file", "app", "theme", "compare"}) j[key] = nullptr;
    return j;
  }
  const LaunchState& launch = *env.launch;
  std::optional<std::string> key;
  if (launch.file) {
    auto located = locate_history(*launch.file);
    if (!located) return ErrPayload{located.error().render(), err_key::locate_history};
    key = std::move(*located);
  }
  if (launch.error) return ErrPayload{*launch.error, err_key::compare_args};
  j["file"] = optional_text_json(key);
  j["app"] = optional_text_json(launch.app);
  j["theme"] = optional_text_json(launch.theme);
  j["compare"] = compare_json(launch.compare);
  return j;
}

Answer set_win_title(const CallArgs& args, CallEnv& env) {
  auto title = args.text("title");
  if (!title) return refused(title.error());
  if (Status s = env.window.set_title(*title); !s) return ErrPayload{s.error().render(), {}};
  return nullptr;
}

}  // namespace tw::gui::cmd
