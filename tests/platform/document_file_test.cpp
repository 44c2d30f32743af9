// A document given new content in the file itself: room first, only cut to
// shrink, its time moved on past the write.
#include "platform/document_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/private_mounts.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

TEST(DocumentFile, WritesOverTheFileItselfLongerOrShorter) {
  TempDir dir;
  const auto doc = dir / "n.md";
  for (const std::string text : {"a much longer text than before\n", "short\n", ""}) {
    SCOPED_TRACE(text.size());
    write_text(doc, "the old text, of some length\n");
    struct stat before {};
    ASSERT_EQ(::stat(doc.c_str(), &before), 0);
    auto file = DocumentFile::open(doc);
    ASSERT_TRUE(file) << file.error().render();
    ASSERT_TRUE(file->make_room(text.size()));
    ASSERT_TRUE(file->write_over(text));
    EXPECT_EQ(file->read().value(), text);
    EXPECT_EQ(read_text(doc), text);
    struct stat after {};
    ASSERT_EQ(::stat(doc.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

TEST(DocumentFile, ALinkOrAMissingFileIsRefused) {
  TempDir dir;
  write_text(dir / "target.md", "t\n");
  std::filesystem::create_symlink(dir / "target.md", dir / "link.md");
  EXPECT_FALSE(DocumentFile::open(dir / "link.md"));
  EXPECT_FALSE(DocumentFile::open(dir / "missing.md"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.md"));
}

// After a write the time moves on, so that a reader that took the size and
// time while the write ran sees that the file changed since.
TEST(DocumentFile, TheTimeMovesOnPastTheWrite) {
  TempDir dir;
  const auto doc = dir / "n.md";
  write_text(doc, "same size\n");
  auto file = DocumentFile::open(doc);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_over("SAME SIZE\n"));
  auto written = file->info();
  ASSERT_TRUE(written);
  ASSERT_TRUE(file->move_time_past(*written));
  auto now = file->info();
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->mtime_s != written->mtime_s || now->mtime_ns != written->mtime_ns);
  EXPECT_EQ(now->size, written->size);
}

TEST(DocumentFile, NoRoomIsFoundBeforeTheFirstByte) {
  TempDir dir;
  const auto disk = dir / "small";
  std::filesystem::create_directories(disk);
  auto failure = test::in_private_mounts([&]() -> std::string {
    if (!test::mount_small_disk(disk, 256 * 1024)) return "";
    write_text(disk / "n.md", "old\n");
    auto file = DocumentFile::open(disk / "n.md");
    if (!file) return file.error().render();
    Status room = file->make_room(1024 * 1024);
    if (room) return "room made on a full disk";
    if (room.error().errno_value() != ENOSPC) return room.error().render();
    return read_text(disk / "n.md") == "old\n" ? "" : "the document changed";
  });
  if (!failure) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(*failure, "");
}

}  // namespace
}  // namespace tw::platform
