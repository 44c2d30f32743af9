// Reading files as the core does: whole, regular files only, and the span of
// one entry in a large file.
#include "platform/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "platform/file_reader.h"
#include "platform/process_status.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

using test::TempDir;
using test::write_text;

TEST(Files, ReadingALargeFileGivesItWhole) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += std::to_string(i) + "\n";
  write_text(dir / "big", big);
  auto read = read_file(dir / "big");
  ASSERT_TRUE(read) << read.error().render();
  EXPECT_EQ(*read, big);
  auto prefix = read_file_prefix(dir / "big", 1000);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(*prefix, big.substr(0, 1000));
}

TEST(Files, AFifoIsRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
  auto read = read_file(dir / "p");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().render(), "不是普通文件");
}

TEST(Files, FindSpanFindsAnEntryWhereverTheReadChunksCut) {
  TempDir dir;
  const std::string head = "\n  \"key\": {";
  const std::string entry = head + "\n    \"size\": 1\n  }";
  // Around the 256 KiB chunk size, and the start marker cut at each place.
  for (size_t before : {size_t{0}, size_t{100}, size_t{262144 - 5}, size_t{262144 - 1},
                        size_t{262144}, size_t{262144 * 3 + 7}}) {
    SCOPED_TRACE(before);
    const std::string text = "{" + std::string(before, 'x') + entry + ",\n  \"other\": {\n  }\n}";
    write_text(dir / "f", text);
    auto span = find_span(dir / "f", head, "\n  }");
    ASSERT_TRUE(span) << span.error().render();
    ASSERT_TRUE(span->has_value());
    EXPECT_EQ(**span, entry);
  }
  auto missing = find_span(dir / "f", "\n  \"nope\": {", "\n  }");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  auto no_file = find_span(dir / "none", head, "\n  }");
  ASSERT_TRUE(no_file);
  EXPECT_FALSE(no_file->has_value());
}

// Only a file that does not exist reads as absent; a file that exists but
// cannot be opened (here a loop of links, as the superuser passes every
// permission test) is an error, so that nobody takes it for empty.
TEST(Files, OnlyAMissingFileReadsAsAbsent) {
  TempDir dir;
  fs::create_symlink("loop.json", dir / "loop.json");
  fs::create_symlink(dir / "nowhere", dir / "dangling.json");
  fs::create_directory(dir / "folder.json");
  write_text(dir / "ok.json", "[]");

  auto missing = read_file_unless_missing(dir / "none.json");
  ASSERT_TRUE(missing) << missing.error().render();
  EXPECT_FALSE(missing->has_value());
  auto dangling = read_file_unless_missing(dir / "dangling.json");
  ASSERT_TRUE(dangling) << dangling.error().render();
  EXPECT_FALSE(dangling->has_value());
  EXPECT_FALSE(read_file_unless_missing(dir / "loop.json"));
  EXPECT_FALSE(read_file_unless_missing(dir / "folder.json"));
  EXPECT_EQ(read_file_unless_missing(dir / "ok.json")->value_or("?"), "[]");

  auto reader_missing = FileReader::open(dir / "none.json");
  ASSERT_TRUE(reader_missing) << reader_missing.error().render();
  EXPECT_FALSE(reader_missing->has_value());
  EXPECT_FALSE(FileReader::open(dir / "loop.json"));
  EXPECT_FALSE(FileReader::open(dir / "folder.json"));
}

// Only a name that names nothing is missing; a file standing where a folder
// of the path should be, or a loop of links, is an error with its reason.
TEST(Files, OnlyAMissingFileHasNoInformation) {
  TempDir dir;
  write_text(dir / "file", "x");
  fs::create_symlink("loop", dir / "loop");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  auto found = file_info_unless_missing(dir / "file");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->kind, FileKind::regular);
  EXPECT_EQ((*found)->size, 1u);
  for (const char* name : {"none", "dangling"}) {
    auto missing = file_info_unless_missing(dir / name);
    ASSERT_TRUE(missing) << name << ": " << missing.error().render();
    EXPECT_FALSE(missing->has_value()) << name;
  }
  auto under_file = file_info_unless_missing(dir / "file" / "vault.fossil");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().render(), "Not a directory");
  auto loop = file_info_unless_missing(dir / "loop");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().render(), "Too many levels of symbolic links");
}

// Copying on from a file that another program truncated meanwhile fails as
// an error, never with a signal, and leaves the target untouched.
TEST(Files, CopyingFromAFileCutShortIsAnError) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 100000; ++i) big += std::to_string(i) + ",";
  write_text(dir / "f", big);
  auto reader = FileReader::open(dir / "f");
  ASSERT_TRUE(reader && *reader);
  {
    auto out = AtomicFile::open(dir / "copy");
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write_from(**reader, 10, big.size() - 20));
    ASSERT_TRUE(out->commit());
  }
  EXPECT_EQ(test::read_text(dir / "copy"), big.substr(10, big.size() - 20));
  ASSERT_EQ(::truncate((dir / "f").c_str(), 100), 0);
  {
    auto out = AtomicFile::open(dir / "copy");
    ASSERT_TRUE(out);
    Status copied = out->write_from(**reader, 0, big.size());
    ASSERT_FALSE(copied);
  }
  EXPECT_EQ(test::read_text(dir / "copy"), big.substr(10, big.size() - 20));
}

// The id of a process that has ended and been reaped.
pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A file rewritten over its old bytes ends with exactly the new ones, longer
// or shorter, in the same file; a link is refused when asked.
TEST(Files, AnOverwrittenFileHoldsExactlyTheNewBytes) {
  TempDir dir;
  const fs::path file = dir.path() / "f";
  const std::pair<const char*, const char*> cases[] = {
      {"", "first"},
      {"first", "much longer text"},
      {"much longer text", "short"},
      {"short", "short"},
      {"short", ""},
      {"", "again"},
  };
  write_text(file, "");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  for (const auto& [old_text, new_text] : cases) {
    SCOPED_TRACE(std::string(old_text) + " -> " + new_text);
    ASSERT_EQ(test::read_text(file), old_text);
    ASSERT_TRUE(overwrite_file(file, new_text));
    EXPECT_EQ(test::read_text(file), new_text);
  }
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  const fs::path missing = dir.path() / "new";
  ASSERT_TRUE(overwrite_file(missing, "made"));
  EXPECT_EQ(test::read_text(missing), "made");
  const fs::path link = dir.path() / "link";
  fs::create_symlink(file, link);
  EXPECT_FALSE(overwrite_file(link, "through", Links::refuse));
  EXPECT_EQ(test::read_text(file), "again");
}

// A write told to ask before it makes a missing file writes an existing one
// without asking, and leaves a missing one missing when refused.
TEST(Files, AWriteAsksBeforeItMakesAMissingFile) {
  using Write = Status (*)(const fs::path&, std::string_view, Links, const CreateCheck&);
  const std::pair<const char*, Write> writes[] = {{"append", append_file},
                                                  {"overwrite", overwrite_file}};
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path file = dir.path() / "f";
    int asked = 0;
    const auto refuse = [&]() -> Status {
      ++asked;
      return Error("refused");
    };
    const auto allow = [&]() -> Status {
      ++asked;
      return ok();
    };
    Status refused = write(file, "x", Links::refuse, refuse);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().render(), "refused");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(write(file, "x", Links::refuse, allow));
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(write(file, "x", Links::refuse, refuse));
    EXPECT_EQ(asked, 2) << "an existing file is written without asking";
    EXPECT_EQ(test::read_text(file), std::string(name) == "append" ? "xx" : "x");
  }
}

TEST(Files, AnAtomicWriteRemovesTheLeftoversOfWritersThatAreGone) {
  TempDir dir;
  const fs::path target = dir / "x.json";
  const ProcessIdentity me = own_identity();
  ASSERT_NE(me.start_ticks, 0u) << "no /proc to tell writers apart";
  const std::string prefix = atomic_temp_prefix(target);
  ASSERT_EQ(prefix, ".x.json.tmp-");
  auto named = [&](const std::string& rest) { return prefix + rest; };
  const std::string mine = named(fmt::format("{}-{}-aaaaaaaaaaaa", me.pid, me.start_ticks));
  const std::string reused = named(fmt::format("{}-{}-bbbbbbbbbbbb", me.pid, me.start_ticks + 1));
  const std::string ended = named(fmt::format("{}-{}-cccccccccccc", ended_pid(), 12345));
  const std::string old_form_stale = named("0123456789ab");
  const std::string old_form_fresh = named("ba9876543210");
  const std::string other_target = ".y.json.tmp-" + fmt::format("{}-{}-d", ended_pid(), 1);
  for (const std::string& name :
       {mine, reused, ended, old_form_stale, old_form_fresh, other_target}) {
    write_text(dir / name, "leftover");
  }
  // Untouched for two hours.
  const timespec old_times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / old_form_stale).c_str(), old_times, 0), 0);

  ASSERT_TRUE(write_file_atomic(target, "[]"));
  EXPECT_EQ(test::read_text(target), "[]");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename());
  // A live writer's file (this process's), a fresh one of the older naming
  // and another target's stay; the others were a dead writer's.
  EXPECT_EQ(left, (std::set<std::string>{"x.json", mine, old_form_fresh, other_target}));
}

// A file made by exclusive creation is there whole from the first moment: a
// reader never finds it empty or cut short, however long its text.
TEST(Files, AnExclusiveCreationIsNeverSeenEmptyOrHalfWritten) {
  TempDir dir;
  const fs::path target = dir / "lock";
  const std::string text(256 * 1024, 'x');
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::atomic<int> partial{0};
  std::thread reader([&] {
    while (!stop) {
      auto got = read_file(target);
      if (!got) continue;
      ++seen;
      if (*got != text) ++partial;
    }
  });
  for (int i = 0; i < 300; ++i) {
    auto made = create_exclusive(target, text, 0644);
    ASSERT_TRUE(made) << made.error().render();
    ASSERT_EQ(*made, CreateOutcome::created);
    auto again = create_exclusive(target, "other", 0644);
    ASSERT_TRUE(again) << again.error().render();
    EXPECT_EQ(*again, CreateOutcome::already_exists);
    ASSERT_TRUE(remove_file(target));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(partial, 0) << "of " << seen << " reads";

  // Its mode is the one asked for, whatever the umask, and nothing else is left.
  const mode_t mask = ::umask(077);
  auto made = create_exclusive(target, "t", 0644);
  ::umask(mask);
  ASSERT_TRUE(made && *made == CreateOutcome::created);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename());
  EXPECT_EQ(left, std::set<std::string>{"lock"});
}

// The last check before the rename can still keep the target as it was.
TEST(Files, AnAtomicWriteRefusedAtTheLastMomentLeavesTheTarget) {
  TempDir dir;
  const fs::path target = dir / "x.json";
  write_text(target, "old");
  Status s = write_file_atomic(target, "new", [] { return Status(Error("no longer ours")); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().render(), "no longer ours");
  EXPECT_EQ(test::read_text(target), "old");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename());
  EXPECT_EQ(left, std::set<std::string>{"x.json"});
  ASSERT_TRUE(write_file_atomic(target, "new", [] { return ok(); }));
  EXPECT_EQ(test::read_text(target), "new");
}

}  // namespace
}  // namespace tw::platform
