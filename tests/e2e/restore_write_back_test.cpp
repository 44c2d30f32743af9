// `restore` writing a version back while the worst happens at the worst
// moment: the program killed at its first change of the document or at any
// instant, an editor saving into the document while that change is held, a
// recording reading the document while it is half written, a full disk
// without reservations. A preloaded library of the test's own makes each
// moment certain. The document ends whole, every save is on disk or in a
// version, and "✔" is said only when the document holds the restored text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/cli_vault_fixture.h"
#include "support/eventually.h"
#include "support/private_mounts.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// A text of about `bytes` bytes whose lines all read `line`.
std::string text_of(const std::string& line, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line + " " + std::to_string(text.size()) + "\n";
  return text;
}

bool has_nul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

class RestoreWriteBack : public CliVaultFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CliVaultFixture::SetUp());
    doc_ = docs_ / "r.md";
  }

  // Records `restored` as v1 and `current` as v2, which stays on disk.
  void two_versions(const std::string& restored, const std::string& current) {
    restored_ = restored;
    current_ = current;
    ASSERT_NO_FATAL_FAILURE(record("r.md", restored));
    ASSERT_NO_FATAL_FAILURE(record("r.md", current));
  }

  // Every stored version's text, oldest first.
  std::vector<std::string> stored() {
    RunResult log = run({"log", doc_.string(), "--all"});
    EXPECT_EQ(log.exit_code, 0) << log.err;
    // One line per version begins "v" and its number.
    size_t count = 0;
    std::istringstream lines(log.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 1 && line[0] == 'v' && std::isdigit(static_cast<unsigned char>(line[1]))) {
        ++count;
      }
    }
    std::vector<std::string> texts;
    for (size_t v = 1; v <= count; ++v) {
      RunResult shown = run({"show", doc_.string(), "--at", "v" + std::to_string(v)});
      EXPECT_EQ(shown.exit_code, 0) << shown.err;
      texts.push_back(shown.out);
    }
    return texts;
  }

  bool is_stored(const std::string& text) {
    const auto texts = stored();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  struct HeldRun {
    RunResult result;
    bool reached = false;
  };

  // Restores v1 with the preloaded library stopping the program at its
  // first `calls` on the document; `meanwhile` runs during the hold.
  HeldRun restore_held(const std::string& calls, const std::function<void()>& meanwhile,
                       const std::string& action = "hold") {
    ++runs_;
    const fs::path reached = sb_.root() / ("reached-" + std::to_string(runs_));
    const fs::path release = sb_.root() / ("release-" + std::to_string(runs_));
    const std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", HOLD_PRELOAD_LIB},
        {"TW_HOLD_FILE", doc_.string()},
        {"TW_HOLD_ACTION", action},
        {"TW_HOLD_CALLS", calls},
        {"TW_HOLD_REACHED", reached.string()},
        {"TW_HOLD_RELEASE", release.string()}};
    HeldRun held;
    std::atomic<bool> done{false};
    std::thread restore([&] {
      held.result = run({"restore", doc_.string(), "--at", "v1"}, env);
      done = true;
    });
    EXPECT_TRUE(eventually([&] { return done || fs::exists(reached); }, 120s));
    held.reached = fs::exists(reached);
    if (held.reached && action != "kill") meanwhile();
    write_text(release, "");
    restore.join();
    return held;
  }

  fs::path doc_;
  std::string restored_;
  std::string current_;
  int runs_ = 0;
};

// Killed at its first change of a document with one name (the rename: no
// write or truncation ever reaches it), or at any instant: the document holds
// its old text or the restored one, never a mixture, and a recording after
// stores only what it holds.
TEST_F(RestoreWriteBack, KilledAtAnyMomentTheDocumentIsWhole) {
  two_versions(text_of("the restored text", 3 << 20), text_of("the text on disk", 4 << 20));
  struct Case {
    const char* calls;
    bool reached;
  };
  for (const Case& c : {Case{"rename", true}, Case{"write", false}, Case{"truncate", false}}) {
    SCOPED_TRACE(c.calls);
    write_text(doc_, current_);
    HeldRun killed = restore_held(
        c.calls, [] {}, "kill");
    EXPECT_EQ(killed.reached, c.reached);
    // Compared whole, never printed: a diff of texts of megabytes is huge.
    EXPECT_TRUE(read_text(doc_) == (c.reached ? current_ : restored_));
  }
  for (const int delay_ms : {10, 40, 80, 150, 250, 400, 700, 1100}) {
    SCOPED_TRACE(delay_ms);
    write_text(doc_, current_);
    RunResult r = run_program(
        "/usr/bin/timeout", {"-s", "KILL", std::to_string(delay_ms) + "ms", tarnwick_bin().string(),
                             "restore", doc_.string(), "--at", "v1"});
    const std::string now = read_text(doc_);
    EXPECT_TRUE(now == current_ || now == restored_)
        << "exit " << r.exit_code << ": a document of " << now.size() << " bytes";
  }
  ASSERT_EQ(run({"record", doc_.string()}).exit_code, 0);
  for (const std::string& text : stored()) {
    EXPECT_TRUE(text == current_ || text == restored_) << "a stored mixture of " << text.size();
  }
}

// An editor saves into a document with one name while the restore's rename
// is held: in place (into the file about to be replaced) or by a rename of
// its own. The restore goes through; the save is a safety version, which the
// report names.
TEST_F(RestoreWriteBack, AnEditorsSaveWhileTheRenameIsHeldIsKept) {
  two_versions("restored\n", "on disk\n");
  const std::string save = "the editor's save, made while the rename was held\n";
  struct Case {
    const char* how;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"saved in place", [&] { write_text(doc_, save); }},
      {"saved by a rename",
       [&] {
         write_text(docs_ / ".r.md.editor", save);
         fs::rename(docs_ / ".r.md.editor", doc_);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    write_text(doc_, current_);
    ASSERT_EQ(run({"record", doc_.string()}).exit_code, 0);
    const size_t before = stored().size();
    HeldRun held = restore_held("rename", c.save);
    ASSERT_TRUE(held.reached);
    ASSERT_EQ(held.result.exit_code, 0) << held.result.err;
    EXPECT_EQ(read_text(doc_), restored_);
    const auto texts = stored();
    ASSERT_EQ(texts.size(), before + 2);
    EXPECT_EQ(texts[before], save);
    EXPECT_EQ(texts[before + 1], restored_);
    EXPECT_NE(held.result.out.find("⚠ 写回时另一程序保存了 " + doc_.string() +
                                   ",那次保存已另存为安全快照 v" + std::to_string(before + 1)),
              std::string::npos)
        << held.result.out;
    EXPECT_NE(held.result.out.find("✔ " + doc_.string() + " 已恢复到 "), std::string::npos);
  }
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(docs_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"r.md"}));
}

// A document with a second name is written in place (a rename would cut the
// link). An editor saving into it while the restore's truncation or write
// is held never leaves it padded with NUL bytes; "✔" means the document
// holds the restored text, and a failure names the version that holds what
// the document holds then.
TEST_F(RestoreWriteBack, AHardLinkedDocumentIsWrittenInPlaceWithoutNulPadding) {
  two_versions(text_of("restored", 20000),
               text_of("on disk, longer than the restored text", 60000));
  const fs::path second = docs_ / "second-name.md";
  fs::create_hard_link(doc_, second);
  struct Case {
    const char* calls;
    size_t save_bytes;
  };
  for (const Case& c :
       {Case{"truncate", 100}, Case{"truncate", 90000}, Case{"write", 100}, Case{"write", 90000}}) {
    SCOPED_TRACE(std::string(c.calls) + ", a save of " + std::to_string(c.save_bytes));
    write_text(doc_, current_);
    const std::string save = text_of("the editor's save", c.save_bytes);
    HeldRun held = restore_held(c.calls, [&] { write_text(doc_, save); });
    ASSERT_TRUE(held.reached);
    const std::string now = read_text(doc_);
    EXPECT_FALSE(has_nul(now));
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(doc_.c_str(), &a), 0);
    ASSERT_EQ(::stat(second.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    if (held.result.exit_code == 0) {
      EXPECT_TRUE(now == restored_ || now == save);
    } else {
      EXPECT_NE(held.result.err.find("现在的内容存于 v"), std::string::npos) << held.result.err;
      EXPECT_TRUE(is_stored(now));
    }
  }
}

// A recording that reads a document while an in-place restore has written
// half of it waits for the vault lock, and then reads it again: no half
// written text becomes a version.
TEST_F(RestoreWriteBack, ARecordingNeverStoresAHalfWrittenDocument) {
  two_versions(text_of("restored", 200000), text_of("on disk", 200000));
  fs::create_hard_link(doc_, docs_ / "second-name.md");
  const fs::path trace = sb_.root() / "record-trace";
  RunResult recorded;
  std::thread recording;
  HeldRun held = restore_held(
      "write",
      [&] {
        recording = std::thread([&] {
          recorded = run({"record", doc_.string()}, {{"TARNWICK_TRACE", trace.string()}});
        });
        // Its snapshot is taken; it waits for the lock the restore holds.
        EXPECT_TRUE(eventually([&] {
          return fs::exists(trace) && read_text(trace).find(" snapshot ") != std::string::npos;
        }));
      },
      "split");
  recording.join();
  ASSERT_TRUE(held.reached);
  ASSERT_EQ(held.result.exit_code, 0) << held.result.err;
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  EXPECT_TRUE(read_text(doc_) == restored_);
  for (const std::string& text : stored()) {
    EXPECT_TRUE(text == current_ || text == restored_) << "a stored mixture of " << text.size();
  }
}

// On a full ext2 disk, which reserves no room ahead, a restore of a
// document with one name and of one with two fails before it changes
// anything, and says which version holds the document's text.
TEST_F(RestoreWriteBack, OnAFullExt2DiskNothingChanges) {
  const fs::path image = sb_.root() / "ext2.img";
  const fs::path disk = sb_.root() / "ext2";
  fs::create_directories(disk);
  {
    std::FILE* f = std::fopen(image.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), 8 << 20), 0);
    std::fclose(f);
  }
  RunResult made =
      run_program("/usr/sbin/mke2fs", {"-q", "-F", "-t", "ext2", "-m", "0", image.string()});
  if (made.exit_code != 0) GTEST_SKIP() << "no mke2fs here: " << made.err;
  auto failure = in_private_mounts([&]() -> std::string {
    RunResult mounted =
        run_program("/usr/bin/mount", {"-o", "loop", image.string(), disk.string()});
    if (mounted.exit_code != 0) return "skip: " + mounted.err;
    const fs::path root = fs::canonical(disk);
    const std::string large = text_of("the restored text", 3 << 20);
    const std::string small = "the text on disk\n";
    for (const char* name : {"one.md", "linked.md"}) {
      const fs::path doc = root / name;
      write_text(doc, large);
      if (run({"record", doc.string()}).exit_code != 0) return "v1 not recorded";
      write_text(doc, small);
      if (run({"record", doc.string()}).exit_code != 0) return "v2 not recorded";
    }
    fs::create_hard_link(root / "linked.md", root / "second-name.md");
    // Filled to the last block.
    {
      std::FILE* filler = std::fopen((root / "filler").c_str(), "w");
      const std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
             std::fflush(filler) == 0) {
      }
      std::fclose(filler);
    }
    std::string said;
    for (const char* name : {"one.md", "linked.md"}) {
      const fs::path doc = root / name;
      RunResult r = run({"restore", doc.string(), "--at", "v1"});
      if (r.exit_code != 1) return std::string(name) + ": restored onto a full disk";
      const std::string expected = "写回失败:" + doc.string() + "(文件未改动,原内容存于 v2)";
      if (r.err.find(expected) == std::string::npos) return std::string(name) + " said: " + r.err;
      if (read_text(doc) != small) return std::string(name) + ": the document changed";
    }
    for (const auto& e : fs::directory_iterator(root)) {
      const std::string n = e.path().filename().string();
      if (n != "one.md" && n != "linked.md" && n != "second-name.md" && n != "filler" &&
          n != "lost+found") {
        return "left behind: " + n;
      }
    }
    (void)run_program("/usr/bin/umount", {disk.string()});
    return "";
  });
  if (!failure) GTEST_SKIP() << "no private mounts here";
  if (failure->rfind("skip: ", 0) == 0) GTEST_SKIP() << *failure;
  EXPECT_EQ(*failure, "");
}

}  // namespace
}  // namespace tw::test
