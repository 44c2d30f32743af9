// A folder held open: reached through its descriptor wherever it goes, told
// apart from a folder put in its place, seen deleted, and the working folder
// of a child started through it.
#include "platform/open_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using test::write_text;

TEST(OpenFolderTest, AFolderMovedAwayIsStillReachedAndOneDeletedIsSeenSo) {
  test::TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data / "checkout");
  write_text(data / "vault.fossil", "");
  auto opened = OpenFolder::open(data);
  ASSERT_TRUE(opened) << opened.error().render();
  const OpenFolder& held = *opened;
  EXPECT_TRUE(held.holds("vault.fossil"));
  EXPECT_FALSE(held.holds("missing"));
  EXPECT_FALSE(held.deleted());

  fs::rename(data, dir / "data.old");
  fs::create_directories(data / "checkout");
  auto at = held.is_at(data);
  ASSERT_TRUE(at);
  EXPECT_FALSE(*at);
  EXPECT_FALSE(held.deleted());
  // A child started in the checkout reached through the folder held runs in
  // the folder moved away, not in the one now at its name.
  auto ran = run_captured({"/bin/pwd", {"-P"}, held.reach() / "checkout", {}, {}});
  ASSERT_TRUE(ran) << ran.error().render();
  EXPECT_EQ(ran->out, (dir / "data.old" / "checkout").string() + "\n");

  fs::remove(dir / "data.old" / "vault.fossil");
  EXPECT_FALSE(held.holds("vault.fossil"));
  fs::remove_all(dir / "data.old");
  EXPECT_TRUE(held.deleted());
  // Nothing can be made in a deleted folder.
  EXPECT_FALSE(write_file(held.reach() / "daemon.log", "line\n"));
  EXPECT_FALSE(run_captured({"/bin/pwd", {}, held.reach() / "checkout", {}, {}}));
}

TEST(OpenFolderTest, AFileOrNothingIsNoFolder) {
  test::TempDir dir;
  EXPECT_EQ(OpenFolder::open(dir / "missing").error().errno_value(), ENOENT);
  write_text(dir / "file", "");
  EXPECT_EQ(OpenFolder::open(dir / "file").error().errno_value(), ENOTDIR);
}

}  // namespace
}  // namespace tw::platform
