// The set-up of the suites that run tarnwick-gui in a real window under Xvfb
// and watch it through the X display: the program in a vault of its own,
// its window, its look and its end; the web view's local storage as WebKit
// keeps it on disk.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/vault_fixture.h"
#include "x_display.h"

namespace tw::test {

fs::path gui_bin();

// Where screenshot `name` goes, for a person to look at.
fs::path shot(const std::string& name);

// One run of the program with its own data folder, ended by the test.
class GuiWindow : public VaultFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `content` to document `name` and records it.
  void record(const std::string& name, const std::string& content);

  void start(const std::vector<std::string>& args);

  // The program's window once it is mapped.
  unsigned long window();

  // Waits until the page has drawn itself (its script builds everything the
  // window shows), keeping the last look as screenshot `name`.
  bool painted(unsigned long w, const std::string& name = "last");

  // Waits until the window has drawn its page and then stopped changing for
  // a moment, and keeps that look as screenshot `name`.
  bool settled(unsigned long w, const std::string& name);

  // Waits until the page has called the program: its file listing makes
  // the version cache when there is none.
  bool page_called();

  // Clicks the ✕ the page draws at the right of its title bar.
  void click_close(unsigned long w);

  // Waits for the program to end on its own; its exit code.
  std::optional<int> exit_status(std::chrono::milliseconds limit = std::chrono::seconds(20));

  XDisplay x_;
  pid_t pid_ = 0;
};

// An item of the web view's local storage of the application's origin,
// written before the program starts, in the data folder `data_home`
// (XDG_DATA_HOME).
void seed_item(const fs::path& data_home, const std::string& key, const std::string& value);
// The stored value of `key`; nothing when it or the storage is missing.
std::optional<std::string> stored_item(const fs::path& data_home, const std::string& key);

}  // namespace tw::test
