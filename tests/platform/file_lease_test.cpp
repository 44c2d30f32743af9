// Leases on open files: refused while other descriptors stand in their way,
// holding other opens back until they are given back, and the open and the
// read that wait on them.
#include "platform/file_lease.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/files.h"
#include "support/eventually.h"
#include "support/other_user.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::TempDir;
using test::write_text;

UniqueFd open_at(const std::filesystem::path& path, int flags) {
  return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC));
}

TEST(FileLease, AReadLeaseWaitsForEveryWriterAndAWriteLeaseForEveryOtherDescriptor) {
  TempDir dir;
  const auto doc = dir / "n.md";
  write_text(doc, "text\n");
  UniqueFd reader = open_at(doc, O_RDONLY);
  UniqueFd writer = open_at(doc, O_WRONLY);
  auto refused = FileLease::take(reader.get(), LeaseKind::read);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().errno_value(), EAGAIN);
  writer.reset();
  {
    auto granted = FileLease::take(reader.get(), LeaseKind::read);
    ASSERT_TRUE(granted) << granted.error().render();
    EXPECT_TRUE(granted->unbroken());
  }

  UniqueFd own = open_at(doc, O_RDWR);
  auto in_the_way = FileLease::take(own.get(), LeaseKind::write);
  ASSERT_FALSE(in_the_way);
  EXPECT_EQ(in_the_way.error().errno_value(), EAGAIN);
  reader.reset();
  auto granted = FileLease::take(own.get(), LeaseKind::write);
  ASSERT_TRUE(granted) << granted.error().render();
  EXPECT_TRUE(granted->unbroken());
}

// An open elsewhere, plain or one that never blocks, goes on only once the
// write lease is given back, and finds what was written under it. The
// break's signal leaves the process running.
TEST(FileLease, OpensWaitUntilTheWriteLeaseIsGivenBack) {
  TempDir dir;
  const auto doc = dir / "n.md";
  for (const bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "an open that never blocks" : "a plain open");
    write_text(doc, "before\n");
    UniqueFd own = open_at(doc, O_RDWR);
    auto lease = FileLease::take(own.get(), LeaseKind::write);
    ASSERT_TRUE(lease) << lease.error().render();
    std::string found;
    std::thread other([&] {
      UniqueFd fd = nonblocking ? open_past_lease_breaks(doc, O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                : open_at(doc, O_RDONLY);
      ASSERT_TRUE(fd);
      auto text = read_all_at(fd.get());
      ASSERT_TRUE(text);
      found = *text;
    });
    EXPECT_TRUE(eventually([&] { return !lease->unbroken(); }));
    ASSERT_TRUE(write_all_at(own.get(), 0, "after!\n"));
    lease->release();
    other.join();
    EXPECT_EQ(found, "after!\n");
  }
}

TEST(FileLease, AFileStillOpenForWritingIsReadAsItStandsOnceTheWaitIsOver) {
  TempDir dir;
  const auto doc = dir / "n.md";
  write_text(doc, "");
  UniqueFd writer = open_at(doc, O_WRONLY);
  ASSERT_TRUE(write_all_at(writer.get(), 0, "half"));
  UniqueFd reader = open_at(doc, O_RDONLY);
  auto read = read_once_unwritten(reader.get(), SIZE_MAX, 100ms);
  ASSERT_TRUE(read) << read.error().render();
  EXPECT_EQ(read->text, "half");
  EXPECT_FALSE(read->finished);

  writer.reset();
  read = read_once_unwritten(reader.get(), SIZE_MAX, 100ms);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "half");
  EXPECT_TRUE(read->finished);
}

// Another user's file grants us no lease: it is read once its size and
// times stay put.
TEST(FileLease, WithoutALeaseAFileIsReadOnceItSettles) {
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const auto doc = dir / "theirs.md";
  write_text(doc, "their text\n");
  std::filesystem::permissions(doc, std::filesystem::perms::owner_read |
                                        std::filesystem::perms::owner_write |
                                        std::filesystem::perms::others_read);
  auto failure = test::as_unprivileged_user([&]() -> std::string {
    UniqueFd reader = open_at(doc, O_RDONLY);
    if (!reader) return "not opened";
    auto lease = FileLease::take(reader.get(), LeaseKind::read);
    if (lease) return "a lease on another user's file";
    auto read = read_once_unwritten(reader.get(), SIZE_MAX, 10s);
    if (!read) return read.error().render();
    if (read->text != "their text\n" || !read->finished) return "read as " + read->text;
    return "";
  });
  if (!failure) GTEST_SKIP() << "cannot run as another user here";
  if (::geteuid() != 0) GTEST_SKIP() << "the file is our own";
  EXPECT_EQ(*failure, "");
}

}  // namespace
}  // namespace tw::platform
