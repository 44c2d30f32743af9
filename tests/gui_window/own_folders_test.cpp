// A run of the window keeps to the test's own folders: where a user has set
// the XDG folders to their own, the program under test still writes its web
// storage and caches into the sandbox and leaves the user's folders alone.
#include <gtest/gtest.h>

#include "support/eventually.h"
#include "window_fixture.h"

namespace tw::test {
namespace {

constexpr const char* kUserFolders[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                        "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// The user's own XDG folders, set before the test's sandbox is made.
class UsersFolders {
 protected:
  UsersFolders() {
    for (const char* variable : kUserFolders) {
      fs::create_directories(user_ / variable);
      fs::permissions(user_ / variable, fs::perms::owner_all, fs::perm_options::replace);
      env_.set(variable, (user_ / variable).string());
    }
  }

  TempDir user_;
  ScopedEnv env_;
};

class OwnFolders : protected UsersFolders, public GuiWindow {};

TEST_F(OwnFolders, TheWindowWritesNothingIntoTheUsersFolders) {
  // The theme under the former product's key: the page moves it to its own.
  seed_item(sb_.xdg_data(), "ombrel-theme", "dark");
  start({});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(page_called());
  ASSERT_TRUE(painted(w));
  click_close(w);
  ASSERT_EQ(exit_status(), 0);
  // The page's storage is the sandbox's, and its caches went there.
  EXPECT_EQ(stored_item(sb_.xdg_data(), "tarnwick-theme"), "dark");
  EXPECT_FALSE(fs::is_empty(sb_.root() / "xdg-cache"));
  for (const char* variable : kUserFolders) {
    EXPECT_TRUE(fs::is_empty(user_ / variable)) << variable;
  }
}

}  // namespace
}  // namespace tw::test
