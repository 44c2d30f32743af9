// Reading files named by outside input: regular files only, bounded.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

TEST(RegularFile, ReadsAWholeFileAndFollowsLinks) {
  TempDir dir;
  // Built with an explicit length of 4 so the NUL byte stays in; together with the 0xff byte, it
  // shows that bytes come back unchanged.
  write_text(dir / "a.md", std::string("a\xff\0b", 4));
  fs::create_symlink(dir / "a.md", dir / "link.md");
  for (const char* name : {"a.md", "link.md"}) {
    auto bytes = read_regular_file(dir / name, 100);
    ASSERT_TRUE(bytes) << name << ": " << bytes.error().render();
    EXPECT_EQ(*bytes, std::string("a\xff\0b", 4)) << name;
  }
  // An empty file is a success holding an empty string, not an error.
  write_text(dir / "empty.md", "");
  auto empty = read_regular_file(dir / "empty.md", 100);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(RegularFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  // Opening a FIFO with no writer for reading would block, and /dev/zero never ends; each, like
  // the folder, must get the same refusal instead of hanging.
  for (const fs::path& p : {dir / "fifo", dir / "folder", fs::path("/dev/zero")}) {
    auto bytes = read_regular_file(p, 100);
    ASSERT_FALSE(bytes) << p;
    EXPECT_EQ(bytes.error().render(), "不是普通文件") << p;
  }
  auto missing = read_regular_file(dir / "missing", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "No such file or directory");
}

TEST(RegularFile, RefusesAFileOverTheLimit) {
  TempDir dir;
  // 2u << 20 is 2097152 bytes: one byte more than the limit is refused, while a file of exactly
  // the limit, below, is read whole.
  write_text(dir / "big.txt", std::string((2u << 20) + 1, 'x'));
  auto big = read_regular_file(dir / "big.txt", 2u << 20);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().render(), "文件超过 2MB 读取上限");
  write_text(dir / "fits.txt", std::string(2u << 20, 'x'));
  auto fits = read_regular_file(dir / "fits.txt", 2u << 20);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 2u << 20);
}

TEST(RegularFile, IfPresentIsNothingOnlyWhereNoRegularFileIsThere) {
  TempDir dir;
  write_text(dir / "a.md", "text");
  write_text(dir / "file", "x");
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("nowhere", dir / "dangling");
  fs::create_symlink("loop", dir / "loop");
  write_text(dir / "big.txt", std::string((2u << 20) + 1, 'x'));
  // All of these count as absent: a missing file, a parent that is missing or is a plain file, and
  // a folder, a FIFO or a link to nothing.
  for (const char* name : {"missing", "gone/a.md", "file/a.md", "folder", "fifo", "dangling"}) {
    auto bytes = read_regular_file_if_present(dir / name, 2u << 20);
    ASSERT_TRUE(bytes) << name << ": " << bytes.error().render();
    EXPECT_EQ(*bytes, std::nullopt) << name;
  }
  auto text = read_regular_file_if_present(dir / "a.md", 2u << 20);
  // Both layers must hold: the read succeeded, and it found a file.
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, "text");
  // There, but not to be read.
  const std::pair<const char*, std::string> errors[] = {
      {"big.txt", "文件超过 2MB 读取上限"},
      {"loop", "Too many levels of symbolic links"},
  };
  // A file over the limit and a link to itself are there but cannot be read, so they stay errors
  // instead of turning into nothing.
  for (const auto& [name, reason] : errors) {
    auto bytes = read_regular_file_if_present(dir / name, 2u << 20);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error().render(), reason) << name;
  }
}

}  // namespace
}  // namespace tw::platform
