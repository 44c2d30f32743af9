// Folder renames with their reason of failure, and the removal of a real
// folder only.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// rename_folder gives 0 on success and otherwise an errno value; once "a" has moved to "b",
// renaming "a" again finds no source and gives ENOENT, and renaming "b" onto "d", which holds a
// file, gives ENOTEMPTY.
TEST(Folders, RenameReportsTheErrnoOfAFailure) {
  TempDir dir;
  write_text(dir / "a" / "f", "x");
  EXPECT_EQ(rename_folder(dir / "a", dir / "b"), 0);
  EXPECT_EQ(read_text(dir / "b" / "f"), "x");
  EXPECT_EQ(rename_folder(dir / "a", dir / "c"), ENOENT);
  write_text(dir / "d" / "g", "y");
  EXPECT_EQ(rename_folder(dir / "b", dir / "d"), ENOTEMPTY);
}

// is_real_folder is true only for a directory itself; a symbolic link to one, a file and a missing
// path all give false.
TEST(Folders, OnlyAFolderItselfIsARealFolder) {
  TempDir dir;
  fs::create_directories(dir / "d");
  write_text(dir / "f", "x");
  fs::create_directory_symlink(dir / "d", dir / "l");
  EXPECT_TRUE(is_real_folder(dir / "d"));
  EXPECT_FALSE(is_real_folder(dir / "f"));
  EXPECT_FALSE(is_real_folder(dir / "l"));
  EXPECT_FALSE(is_real_folder(dir / "missing"));
}

// The link inside the tree is removed as a link, so the file in the folder it points at survives.
TEST(Folders, RemoveTreeDeletesAFolderButNotWhatItsLinksPointAt) {
  TempDir dir;
  write_text(dir / "outside" / "keep", "k");
  write_text(dir / "tree" / "sub" / "f", "x");
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "sub" / "link");
  ASSERT_TRUE(remove_folder_tree(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(read_text(dir / "outside" / "keep"), "k");
}

// Each refusal leaves its path as it was: the link stays a link, and both the target's file and
// the plain file keep their text.
TEST(Folders, RemoveTreeRefusesLinksAndFiles) {
  TempDir dir;
  write_text(dir / "target" / "keep", "k");
  fs::create_directory_symlink(dir / "target", dir / "link");
  write_text(dir / "file", "f");
  EXPECT_FALSE(remove_folder_tree(dir / "link"));
  EXPECT_FALSE(remove_folder_tree(dir / "file"));
  EXPECT_FALSE(remove_folder_tree(dir / "missing"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_text(dir / "target" / "keep"), "k");
  EXPECT_EQ(read_text(dir / "file"), "f");
}

}  // namespace
}  // namespace tw::platform
