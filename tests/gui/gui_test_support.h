// Driving the desktop commands as the window does: through the dispatcher,
// with a fake window, waiting for each reply.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatch/dispatcher.h"
#include "core/support/json_file.h"
#include "support/test_support.h"

namespace tw::gui::test {

using namespace tw::test;

// The window's side, recorded.
class FakeWindow : public ShellPort {
 public:
  Status set_title(const std::string& title) override;
  void emit(const std::string& name, const std::string& payload) override;
  void exit(int code) override;

  std::optional<std::string> title() const;
  // Makes the next title changes fail with `text`.
  void fail_titles(std::string text);
  // The events sent so far: name and JSON payload.
  std::vector<std::pair<std::string, std::string>> events() const;
  // The code the program was asked to end with, if it was.
  std::optional<int> exit_code() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> title_;
  std::optional<std::string> title_failure_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::optional<int> exit_code_;
};

// One reply, parsed back.
struct Reply {
  bool ok = false;
  json value;
  std::string text;  // the reply's value as JSON text
  CallReply sent;    // as the dispatcher answered
};

class Gui {
 public:
  explicit Gui(std::optional<LaunchState> launch = std::nullopt, update::NetSettings net = {});

  // Starts a call; the future holds its reply. Fails the test for an
  // unknown name.
  std::future<Reply> start(const std::string& name, const std::string& args = "{}");
  // A call, waited for.
  Reply call(const std::string& name, const std::string& args = "{}");
  // The result of a call that must succeed.
  json ok(const std::string& name, const std::string& args = "{}");
  // The error value of a call that must fail.
  json fails(const std::string& name, const std::string& args = "{}");

  Dispatcher& dispatcher() { return dispatcher_; }
  FakeWindow& window() { return *window_; }

 private:
  std::shared_ptr<FakeWindow> window_;
  Dispatcher dispatcher_;
};

// A vault with a folder of documents, recorded through the core.
class TestVault {
 public:
  TestVault();
  Sandbox& sandbox() { return sb_; }
  Gui& gui() { return gui_; }
  const fs::path& docs() const { return docs_; }
  // The repository key of document `name`.
  std::string key(const std::string& name) const;
  // Writes `content` to document `name` and records it (source "manual").
  void record(const std::string& name, const std::string& content,
              const std::optional<std::string>& note = std::nullopt);
  // The versions of `name` as list_versions answers them.
  json versions(const std::string& name);
  // {"key":KEY,"uuid":UUID} for document `name`.
  std::string key_uuid(const std::string& name, const std::string& uuid) const;

 private:
  Sandbox sb_;
  Gui gui_;
  fs::path docs_;
};

// An ErrPayload object with `key` (null when empty) and `msg`.
json err_payload(const std::string& key, const std::string& msg);

// `text` as a JSON string argument: {"name": "text"} pieces.
std::string arg(const std::string& name, const std::string& text);

// The command-line program's folder first on PATH, for the daemon commands.
void put_cli_on_path(ScopedEnv& env);

}  // namespace tw::gui::test
