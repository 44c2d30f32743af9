/*
 * Tests for PrivateFolder, run in temporary folders. Opening creates the folder with mode 0700, or
 * tightens a looser existing one back to 0700, and refuses a symbolic link, a plain file, or a
 * folder owned by another user, naming the path in the rendered error. create_file replaces
 * whatever entry already has the name, so writing never reaches a file outside the folder.
 * set_file_mode changes only regular files made in the folder.
 */
#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace tw::platform {
namespace {

using namespace tw::test;

// Uses lstat, so a link reports its own mode rather than its target's. The 07777 mask keeps the
// permission bits plus setuid, setgid and sticky.
mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(PrivateFolder, IsCreatedForTheUserAloneAndMadePrivateWhenLoose) {
  TempDir dir;
  const fs::path folder = dir / "p";
  ASSERT_TRUE(PrivateFolder::open(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  ::chmod(folder.c_str(), 0777);
  // A second open of an existing folder loosened to 0777 must set it back to 0700, not merely
  // accept it.
  ASSERT_TRUE(PrivateFolder::open(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(PrivateFolder, RefusesALinkAFileAndAnotherUsersFolder) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  write_text(dir / "file", "x");
  auto link = PrivateFolder::open(dir / "link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().render(), (dir / "link").string() + " 是符号链接");
  EXPECT_FALSE(PrivateFolder::open(dir / "file"));
  // Handing a folder to another owner through chown needs root, so the ownership case runs only as
  // root.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  fs::create_directories(dir / "theirs");
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  auto theirs = PrivateFolder::open(dir / "theirs");
  ASSERT_FALSE(theirs);
  EXPECT_EQ(theirs.error().render(), (dir / "theirs").string() + " 不属于当前用户");
}

TEST(PrivateFolder, CreatesEachFileAnewWithoutFollowingLinks) {
  TempDir dir;
  auto folder = PrivateFolder::open(dir / "p");
  ASSERT_TRUE(folder);
  write_text(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "p" / "by-link");
  fs::create_hard_link(dir / "victim", dir / "p" / "by-hard-link");
  for (const char* name : {"by-link", "by-hard-link", "new"}) {
    auto file = folder->create_file(name, 0700);
    ASSERT_TRUE(file) << name;
    ASSERT_TRUE(file->write("fresh"));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_text(dir / "p" / name), "fresh") << name;
    EXPECT_EQ(mode_of(dir / "p" / name), 0700u) << name;
  }
  EXPECT_EQ(read_text(dir / "victim"), "keep");
  ASSERT_TRUE(folder->remove_file("new"));
  EXPECT_FALSE(fs::exists(dir / "p" / "new"));
  fs::create_directories(dir / "p" / "sub");
  // A directory under the name is not replaced by a file.
  EXPECT_FALSE(folder->create_file("sub", 0700));
}

TEST(PrivateFolder, ChangesTheRightsOfItsOwnFilesOnly) {
  TempDir dir;
  auto folder = PrivateFolder::open(dir / "p");
  ASSERT_TRUE(folder);
  auto file = folder->create_file("a", 0600);
  ASSERT_TRUE(file && file->close());
  ASSERT_TRUE(folder->set_file_mode("a", 0700));
  EXPECT_EQ(mode_of(dir / "p" / "a"), 0700u);

  // A link in the folder is refused, its target left as it was.
  write_text(dir / "victim", "keep");
  ::chmod((dir / "victim").c_str(), 0600);
  // The link points outside the folder. The check on victim's mode shows the refusal left the
  // target unchanged.
  fs::create_symlink(dir / "victim", dir / "p" / "by-link");
  EXPECT_FALSE(folder->set_file_mode("by-link", 0700));
  EXPECT_EQ(mode_of(dir / "victim"), 0600u);
  fs::create_directories(dir / "p" / "sub");
  EXPECT_FALSE(folder->set_file_mode("sub", 0700));
  EXPECT_FALSE(folder->set_file_mode("missing", 0700));
}

}  // namespace
}  // namespace tw::platform
