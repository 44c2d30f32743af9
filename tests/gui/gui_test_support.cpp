/*
 * Provides the test doubles and helpers the GUI tests share. FakeWindow stands in for the window:
 * it records the title, emitted events and exit code, each guarded by one mutex because the
 * dispatcher calls it from task threads. Gui pairs a real Dispatcher with a FakeWindow and turns
 * each callback reply into a future, on which call, ok and fails build. TestVault initialises a
 * vault and a canonical docs folder, and it records versions through the core directly, not
 * through commands.
 */
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/record/record.h"
#include "core/vault/vault_paths.h"

namespace tw::gui::test {

Status FakeWindow::set_title(const std::string& title) {
  std::lock_guard lock(mutex_);
  // Once fail_titles has run, every later set_title returns that error and leaves the stored title
  // as it was.
  if (title_failure_) return Error(*title_failure_);
  title_ = title;
  return ok();
}

void FakeWindow::emit(const std::string& name, const std::string& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(name, payload);
}

void FakeWindow::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

std::optional<std::string> FakeWindow::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

void FakeWindow::fail_titles(std::string text) {
  std::lock_guard lock(mutex_);
  title_failure_ = std::move(text);
}

std::vector<std::pair<std::string, std::string>> FakeWindow::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<int> FakeWindow::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

Gui::Gui(std::optional<LaunchState> launch, update::NetSettings net)
    : window_(std::make_shared<FakeWindow>()), dispatcher_(std::move(launch), std::move(net)) {}

std::future<Reply> Gui::start(const std::string& name, const std::string& args) {
  // The promise is shared into the callback, because the reply may arrive on a task thread after
  // start has returned.
  auto promise = std::make_shared<std::promise<Reply>>();
  std::future<Reply> future = promise->get_future();
  const bool known = dispatcher_.invoke(name, args, window_, [promise](CallReply r) {
    Reply reply;
    reply.ok = r.ok;
    reply.text = r.as_json();
    // Parsed with exceptions off, so reply text that is not JSON leaves a discarded value instead
    // of throwing on the task thread.
    reply.value = json::parse(reply.text, nullptr, false);
    reply.sent = std::move(r);
    promise->set_value(std::move(reply));
  });
  EXPECT_TRUE(known) << name;
  // For an unknown name the future is completed at once, so a later get() does not block forever.
  if (!known) promise->set_value(Reply{false, json(unknown_command_text(name)), "", {}});
  return future;
}

Reply Gui::call(const std::string& name, const std::string& args) {
  return start(name, args).get();
}

json Gui::ok(const std::string& name, const std::string& args) {
  Reply r = call(name, args);
  EXPECT_TRUE(r.ok) << name << " " << args << ": " << r.text;
  return r.value;
}

json Gui::fails(const std::string& name, const std::string& args) {
  Reply r = call(name, args);
  EXPECT_FALSE(r.ok) << name << " " << args << ": " << r.text;
  return r.value;
}

TestVault::TestVault() {
  gui_.ok("vault_init");
  fs::create_directories(sb_.root() / "docs");
  docs_ = fs::canonical(sb_.root() / "docs");
}

std::string TestVault::key(const std::string& name) const {
  // Drops the leading character of the absolute path, so "/tmp/s/docs/a.md" gives the key
  // "tmp/s/docs/a.md".
  return (docs_ / name).string().substr(1);
}

void TestVault::record(const std::string& name, const std::string& content,
                       const std::optional<std::string>& note) {
  write_text(docs_ / name, content);
  auto vault = open_vault();
  ASSERT_TRUE(vault);
  // Records under the source "manual". The helper fails the test unless this call reports a
  // version actually recorded.
  auto recorded = record_file(*vault, docs_ / name, "manual", note);
  ASSERT_TRUE(recorded) << recorded.error().render();
  ASSERT_TRUE(*recorded) << name;
}

json TestVault::versions(const std::string& name) {
  return gui_.ok("list_versions", "{" + arg("key", key(name)) + "}");
}

std::string TestVault::key_uuid(const std::string& name, const std::string& uuid) const {
  return "{" + arg("key", key(name)) + "," + arg("uuid", uuid) + "}";
}

json err_payload(const std::string& key, const std::string& msg) {
  json j = json::object();
  // An empty key stands for a core error and is written as null, matching the shape replies use.
  j["key"] = key.empty() ? json(nullptr) : json(key);
  j["msg"] = msg;
  return j;
}

std::string arg(const std::string& name, const std::string& text) {
  return json_quote(name) + ":" + json_quote(text);
}

void put_cli_on_path(ScopedEnv& env) {
  const char* path = std::getenv("PATH");
  // The built CLI folder is put in front of PATH, with the system folders as a fallback when PATH
  // is unset.
  env.set("PATH", std::string(TARNWICK_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin"));
}

}  // namespace tw::gui::test
