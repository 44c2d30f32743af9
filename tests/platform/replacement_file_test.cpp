// A new file that takes a document's place by a rename: made like the
// document, swapped in, and never removing anything but its own.
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>
#include <string>

#include "support/other_user.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

TEST(ReplacementFile, TakesTheDocumentsPlaceWithItsModeAndAttributes) {
  TempDir dir;
  const auto doc = dir / "n.md";
  write_text(doc, "old\n");
  ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
  ASSERT_EQ(::setxattr(doc.c_str(), "user.kept", "yes", 3, 0), 0);
  auto opened = open_regular_file(doc);
  ASSERT_TRUE(opened);

  auto made = ReplacementFile::create(dir.path(), ".new-", 0600);
  ASSERT_TRUE(made) << made.error().render();
  EXPECT_EQ(made->path().filename().string().rfind(".new-", 0), 0u);
  ASSERT_TRUE(made->write("new\n"));
  ASSERT_TRUE(made->take_attributes_of(opened->get()));
  auto placed = made->place_over("n.md");
  ASSERT_TRUE(placed) << placed.error().render();
  ASSERT_EQ(*placed, Placement::exchanged);

  EXPECT_EQ(read_text(doc), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(doc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  char value[8] = {};
  EXPECT_EQ(::getxattr(doc.c_str(), "user.kept", value, sizeof value), 3);
  EXPECT_EQ(std::string(value), "yes");
  // What it displaced is under its name until removed; the old file, still
  // open, is the one displaced.
  auto displaced = made->open_displaced();
  ASSERT_TRUE(displaced);
  EXPECT_EQ(read_all_at(displaced->get()).value(), "old\n");
  made->remove();
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"n.md"}));
}

TEST(ReplacementFile, DroppedUnplacedItRemovesOnlyItsOwnFile) {
  TempDir dir;
  std::filesystem::path own;
  {
    auto made = ReplacementFile::create(dir.path(), ".new-", 0600);
    ASSERT_TRUE(made);
    own = made->path();
    ASSERT_TRUE(made->write("half"));
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
  // Its name taken over by another file meanwhile: that file stays.
  {
    auto made = ReplacementFile::create(dir.path(), ".new-", 0600);
    ASSERT_TRUE(made);
    own = made->path();
    std::filesystem::remove(own);
    write_text(own, "someone else's\n");
  }
  EXPECT_EQ(read_text(own), "someone else's\n");
}

TEST(ReplacementFile, ANewDocumentNeverTakesAnothersPlace) {
  TempDir dir;
  write_text(dir / "taken.md", "theirs\n");
  auto made = ReplacementFile::create(dir.path(), ".new-", 0666);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->write("ours\n"));
  Status placed = made->place_new("taken.md");
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().errno_value(), EEXIST);
  EXPECT_EQ(read_text(dir / "taken.md"), "theirs\n");
  ASSERT_TRUE(made->place_new("free.md"));
  EXPECT_EQ(read_text(dir / "free.md"), "ours\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"taken.md", "free.md"}));
}

// An owner the new file cannot be given (the process is no root) is an
// error: a rename would change the document's owner.
TEST(ReplacementFile, AnOwnerItCannotGiveIsAnError) {
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const auto doc = dir / "theirs.md";
  write_text(doc, "theirs\n");
  ASSERT_EQ(::chmod(doc.c_str(), 0644), 0);
  auto failure = test::as_unprivileged_user([&]() -> std::string {
    auto opened = open_regular_file(doc);
    if (!opened) return opened.error().render();
    auto made = ReplacementFile::create(dir.path(), ".new-", 0600);
    if (!made) return made.error().render();
    if (made->take_attributes_of(opened->get())) return "another user's file was made";
    return "";
  });
  if (!failure) GTEST_SKIP() << "cannot run as another user here";
  if (::geteuid() != 0) GTEST_SKIP() << "the document is our own";
  EXPECT_EQ(*failure, "");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"theirs.md"}));
}

}  // namespace
}  // namespace tw::platform
