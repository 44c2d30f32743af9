// `restore` writing a version back while the worst happens at the worst
// moment: the program killed at its first change of the document or at any
// instant, an editor saving into the document while that change is held or
// still writing when it goes on, a recording reading the document while it
// is half written, a full disk with or without reservations. A preloaded
// library of the test's own makes each moment certain. The document ends
// whole, every save is on disk or in a version, and "✔" is said only when
// the document holds the restored text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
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

using Env = std::vector<std::pair<std::string, std::string>>;

// What the kernel lists of a lease on `file` that an open is breaking: that
// open waits for the lease's holder.
bool lease_breaking(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// All of `text` into the open file `fd` at its position.
bool write_fd(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

size_t lines_in(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The disk's free space in bytes, once everything written is on it.
uint64_t free_bytes(const fs::path& folder) {
  ::sync();
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return 0;
  return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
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
                       const std::string& action = "hold", const Env& more_env = {}) {
    ++runs_;
    const fs::path reached = sb_.root() / ("reached-" + std::to_string(runs_));
    const fs::path release = sb_.root() / ("release-" + std::to_string(runs_));
    Env env = {{"LD_PRELOAD", HOLD_PRELOAD_LIB},
               {"TW_HOLD_FILE", doc_.string()},
               {"TW_HOLD_ACTION", action},
               {"TW_HOLD_CALLS", calls},
               {"TW_HOLD_REACHED", reached.string()},
               {"TW_HOLD_RELEASE", release.string()}};
    env.insert(env.end(), more_env.begin(), more_env.end());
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

  // The names in the documents' folder but the document's.
  std::set<std::string> left_beside() {
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(docs_)) {
      if (e.path() != doc_) left.insert(e.path().filename().string());
    }
    return left;
  }

  // A loop disk of file system `type` and `image_bytes`, mounted where only a
  // child process of the test sees it, holding two documents whose v1 is a
  // large text and v2, on disk, a small one: "one.md", with one name, and
  // "linked.md", with a second ("second-name.md"). The disk is then filled
  // until `leave_free` bytes are left, and `restore_each` restores each
  // document there to v1 and checks what it did, answering what went wrong or
  // "". Nothing may be left beside the documents. What went wrong, "skip: "
  // and why, or "".
  std::optional<std::string> on_a_full_disk(
      const std::string& type, size_t image_bytes, uint64_t leave_free,
      const std::function<std::string(const fs::path& doc, const std::string& small)>&
          restore_each) {
    const fs::path image = sb_.root() / (type + ".img");
    const fs::path disk = sb_.root() / type;
    fs::create_directories(disk);
    {
      std::FILE* f = std::fopen(image.c_str(), "w");
      if (f == nullptr) return "no image";
      const bool sized = ::ftruncate(::fileno(f), static_cast<off_t>(image_bytes)) == 0;
      std::fclose(f);
      if (!sized) return "no image";
    }
    RunResult made =
        run_program("/usr/sbin/mke2fs", {"-q", "-F", "-t", type, "-m", "0", image.string()});
    if (made.exit_code != 0) return "skip: no mke2fs here: " + made.err;
    return in_private_mounts([&]() -> std::string {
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
      {
        const uint64_t free = free_bytes(root);
        const uint64_t fill = free > leave_free ? free - leave_free : 0;
        std::FILE* filler = std::fopen((root / "filler").c_str(), "w");
        const std::string block(4096, 'x');
        for (uint64_t done = 0; done + block.size() <= fill; done += block.size()) {
          if (std::fwrite(block.data(), 1, block.size(), filler) != block.size() ||
              std::fflush(filler) != 0) {
            break;
          }
        }
        std::fclose(filler);
      }
      for (const char* name : {"one.md", "linked.md"}) {
        const std::string failed = restore_each(root / name, small);
        if (!failed.empty()) return std::string(name) + ": " + failed;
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
  }

  // A restore onto a full disk fails before it changes the document, and says
  // which version holds the document's text.
  std::string refused_unchanged(const fs::path& doc, const std::string& small) {
    RunResult r = run({"restore", doc.string(), "--at", "v1"});
    if (r.exit_code != 1) return "restored onto a full disk";
    const std::string expected = "写回失败:" + doc.string() + "(文件未改动,原内容存于 v2)";
    if (r.err.find(expected) == std::string::npos) return "said: " + r.err;
    if (read_text(doc) != small) return "the document changed";
    return "";
  }

  fs::path doc_;
  std::string restored_;
  std::string current_;
  int runs_ = 0;
};

// The two ways the restore's new file takes the document's place: names
// swapped, or, where the file system swaps none, a plain rename.
struct Swap {
  const char* how;
  Env env;
};
const Swap kSwaps[] = {{"exchanged", {}}, {"renamed", {{"TW_HOLD_NO_EXCHANGE", "1"}}}};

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
    EXPECT_NE(held.result.err.find("⚠ 写回时另一程序保存了 " + doc_.string() +
                                   ",那次保存已另存为安全快照 v" + std::to_string(before + 1)),
              std::string::npos)
        << held.result.err;
    // One line on standard output; the notice is on standard error.
    EXPECT_EQ(held.result.out.rfind("✔ " + doc_.string() + " 已恢复到 ", 0), 0u);
    EXPECT_EQ(lines_in(held.result.out), 1u) << held.result.out;
  }
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(docs_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"r.md"}));
}

// An editor has emptied the document and written half of its save when the
// restore's rename is held, and writes the rest only once the document has
// been swapped: the restore reads what it replaced once the editor is done
// with it, so the whole save is a version, which the notice names.
TEST_F(RestoreWriteBack, ASaveStillBeingWrittenWhenTheRenameGoesOnIsKeptWhole) {
  two_versions("restored\n", "on disk\n");
  const std::string save = text_of("the editor's save, written in two halves", 200000);
  const std::string first_half = save.substr(0, save.size() / 2);
  for (const Swap& swap : kSwaps) {
    SCOPED_TRACE(swap.how);
    write_text(doc_, current_);
    ASSERT_EQ(run({"record", doc_.string()}).exit_code, 0);
    const size_t before = stored().size();
    std::thread rest;
    HeldRun held = restore_held(
        "rename",
        [&] {
          const int editor = ::open(doc_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
          ASSERT_GE(editor, 0);
          ASSERT_TRUE(write_fd(editor, first_half));
          rest = std::thread([&, editor] {
            EXPECT_TRUE(eventually([&] { return read_text(doc_) == restored_; }));
            EXPECT_TRUE(write_fd(editor, save.substr(first_half.size())));
            ::close(editor);
          });
        },
        "hold", swap.env);
    if (rest.joinable()) rest.join();
    ASSERT_TRUE(held.reached);
    ASSERT_EQ(held.result.exit_code, 0) << held.result.err;
    EXPECT_EQ(read_text(doc_), restored_);
    const auto texts = stored();
    ASSERT_EQ(texts.size(), before + 2);
    EXPECT_TRUE(texts[before] == save) << "a version of " << texts[before].size() << " bytes";
    EXPECT_EQ(texts[before + 1], restored_);
    EXPECT_NE(held.result.err.find("⚠ 写回时另一程序保存了 " + doc_.string() +
                                   ",那次保存已另存为安全快照 v" + std::to_string(before + 1)),
              std::string::npos)
        << held.result.err;
    EXPECT_EQ(lines_in(held.result.out), 1u) << held.result.out;
    EXPECT_EQ(left_beside(), std::set<std::string>{});
  }
}

// An editor that keeps the document open for writing, its save unfinished,
// longer than the restore waits for it: what the replaced file holds then is
// a version, and the file the editor goes on writing into stays beside the
// document under the restore's own name (after a plain rename, which left it
// no name, a copy of what it held); the notice names both.
TEST_F(RestoreWriteBack, ASaveUnfinishedPastTheWaitIsKeptBesideTheDocument) {
  two_versions("restored\n", "on disk\n");
  const std::string first_half = "the first half of the editor's save\n";
  const std::string second_half = "and the second, written long after\n";
  for (const Swap& swap : kSwaps) {
    SCOPED_TRACE(swap.how);
    write_text(doc_, current_);
    ASSERT_EQ(run({"record", doc_.string()}).exit_code, 0);
    const size_t before = stored().size();
    int editor = -1;
    HeldRun held = restore_held(
        "rename",
        [&] {
          editor = ::open(doc_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
          ASSERT_GE(editor, 0);
          EXPECT_TRUE(write_fd(editor, first_half));
        },
        "hold", swap.env);
    ASSERT_TRUE(held.reached);
    ASSERT_GE(editor, 0);
    EXPECT_TRUE(write_fd(editor, second_half));
    ::close(editor);
    ASSERT_EQ(held.result.exit_code, 0) << held.result.err;
    EXPECT_EQ(read_text(doc_), restored_);
    const auto texts = stored();
    ASSERT_EQ(texts.size(), before + 2);
    EXPECT_EQ(texts[before], first_half);
    EXPECT_EQ(texts[before + 1], restored_);
    const auto left = left_beside();
    ASSERT_EQ(left.size(), 1u);
    const fs::path kept = docs_ / *left.begin();
    EXPECT_EQ(kept.filename().string().rfind(".tarnwick-restore-", 0), 0u);
    const bool exchanged = swap.env.empty();
    const std::string where = exchanged ? ",被替换的文件留在 " : ",另存了一份在 ";
    EXPECT_NE(held.result.err.find("⚠ 写回时另一程序仍在写 " + doc_.string() +
                                   ",等了 10 秒仍未写完:它此刻的内容存于 v" +
                                   std::to_string(before + 1) + where + kept.string()),
              std::string::npos)
        << held.result.err;
    EXPECT_EQ(lines_in(held.result.out), 1u) << held.result.out;
    // The replaced file holds the whole save; the copy what it held then.
    EXPECT_EQ(read_text(kept), exchanged ? first_half + second_half : first_half);
    fs::remove(kept);
  }
}

// A document with a second name, written in place under a write lease: an
// editor that opens it while the restore's write is held waits until the
// restore is done, and its save lands after: on disk, then in a version.
TEST_F(RestoreWriteBack, AnEditorsSaveDuringALeasedInPlaceWriteLandsAfterIt) {
  two_versions(text_of("restored", 20000),
               text_of("on disk, longer than the restored text", 60000));
  fs::create_hard_link(doc_, docs_ / "second-name.md");
  for (const char* calls : {"truncate", "write"}) {
    SCOPED_TRACE(calls);
    write_text(doc_, current_);
    const std::string save = text_of(std::string("the editor's save at the ") + calls, 30000);
    std::string found;
    std::thread editor;
    HeldRun held = restore_held(calls, [&] {
      editor = std::thread([&] {
        const int fd = ::open(doc_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // What the document held when the open went on.
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) found.append(buffer, n);
        EXPECT_EQ(::ftruncate(fd, 0), 0);
        EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        EXPECT_TRUE(write_fd(fd, save));
        ::close(fd);
      });
      EXPECT_TRUE(eventually([&] { return lease_breaking(doc_); }));
    });
    if (editor.joinable()) editor.join();
    ASSERT_TRUE(held.reached);
    ASSERT_EQ(held.result.exit_code, 0) << held.result.err;
    EXPECT_EQ(lines_in(held.result.out), 1u) << held.result.out;
    EXPECT_TRUE(found == restored_) << "the editor's open went on before the restore was done";
    EXPECT_TRUE(read_text(doc_) == save);
    ASSERT_EQ(run({"record", doc_.string()}).exit_code, 0);
    EXPECT_TRUE(is_stored(save));
  }
}

// A restore killed before the first byte of its new file leaves that file
// beside the document made like it: the document's owner's to read, with
// its group and mode.
TEST_F(RestoreWriteBack, AFileLeftByAKilledRestoreIsMadeLikeTheDocument) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's document needs root";
  two_versions("restored\n", "on disk\n");
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no user nobody";
  ASSERT_EQ(::chown(doc_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chmod(doc_.c_str(), 0640), 0);
  HeldRun killed = restore_held("write", [] {}, "kill", {{"TW_HOLD_PREFIX", ".tarnwick-restore-"}});
  ASSERT_TRUE(killed.reached);
  const auto left = left_beside();
  ASSERT_EQ(left.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((docs_ / *left.begin()).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_text(docs_ / *left.begin()), "");
  EXPECT_EQ(read_text(doc_), current_);
}

// A document with a second name is written in place (a rename would cut the
// link). While another program has it open, no lease holds the editor's
// open back: an editor saving into it while the restore's truncation or
// write is held never leaves it padded with NUL bytes; "✔" means the
// document holds the restored text, and a failure names the version that
// holds what the document holds then.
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
    // Open elsewhere, as a viewer keeps it: the restore gets no lease.
    const int viewer = ::open(doc_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(viewer, 0);
    HeldRun held = restore_held(c.calls, [&] { write_text(doc_, save); });
    ::close(viewer);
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
// half of it never stores a mixture: where the restore holds a lease, its
// open waits until the write is read back; where another program's open
// denies the lease, it reads the half-written document, waits for the vault
// lock, and reads it again then.
TEST_F(RestoreWriteBack, ARecordingNeverStoresAHalfWrittenDocument) {
  two_versions(text_of("restored", 200000), text_of("on disk", 200000));
  fs::create_hard_link(doc_, docs_ / "second-name.md");
  for (const bool leased : {true, false}) {
    SCOPED_TRACE(leased ? "under a lease" : "without a lease");
    write_text(doc_, current_);
    const fs::path trace = sb_.root() / (leased ? "trace-leased" : "trace-open");
    const int viewer = leased ? -1 : ::open(doc_.c_str(), O_RDONLY | O_CLOEXEC);
    RunResult recorded;
    std::thread recording;
    HeldRun held = restore_held(
        "write",
        [&] {
          recording = std::thread([&] {
            recorded = run({"record", doc_.string()}, {{"TARNWICK_TRACE", trace.string()}});
          });
          if (leased) {
            // Its open waits on the restore's lease.
            EXPECT_TRUE(eventually([&] { return lease_breaking(doc_); }));
          } else {
            // Its snapshot is taken; it waits for the lock the restore holds.
            EXPECT_TRUE(eventually([&] {
              return fs::exists(trace) && read_text(trace).find(" snapshot ") != std::string::npos;
            }));
          }
        },
        "split");
    recording.join();
    if (viewer >= 0) ::close(viewer);
    ASSERT_TRUE(held.reached);
    ASSERT_EQ(held.result.exit_code, 0) << held.result.err;
    ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
    EXPECT_TRUE(read_text(doc_) == restored_);
    for (const std::string& text : stored()) {
      EXPECT_TRUE(text == current_ || text == restored_) << "a stored mixture of " << text.size();
    }
  }
}

void expect_held(const std::optional<std::string>& failure) {
  if (!failure) GTEST_SKIP() << "no private mounts here";
  if (failure->rfind("skip: ", 0) == 0) GTEST_SKIP() << *failure;
  EXPECT_EQ(*failure, "");
}

// On a full ext2 disk, which reserves no room ahead, a restore of a
// document with one name and of one with two fails before it changes
// anything, and says which version holds the document's text.
TEST_F(RestoreWriteBack, OnAFullExt2DiskNothingChanges) {
  expect_held(
      on_a_full_disk("ext2", 8 << 20, 0, [&](const fs::path& doc, const std::string& small) {
        return refused_unchanged(doc, small);
      }));
}

// On an ext4 disk with less room than the restored text needs, a restore of
// a document with one name and of one with two fails before it changes
// anything, and gives back whatever room it took on the way: a reservation
// that ran out keeps the blocks it got until they are freed.
TEST_F(RestoreWriteBack, OnAFullExt4DiskAFailedRestoreLeavesTheFreeSpaceAsItWas) {
  // Filled up to a megabyte: a third of what the restored text needs.
  expect_held(
      on_a_full_disk("ext4", 32 << 20, 1 << 20, [&](const fs::path& doc, const std::string& small) {
        const uint64_t before = free_bytes(doc.parent_path());
        const std::string refused = refused_unchanged(doc, small);
        if (!refused.empty()) return refused;
        const uint64_t after = free_bytes(doc.parent_path());
        const uint64_t gap = before > after ? before - after : after - before;
        if (gap <= 256 * 1024) return std::string();
        return std::to_string(before >> 10) + " KiB free before, " + std::to_string(after >> 10) +
               " KiB after";
      }));
}

}  // namespace
}  // namespace tw::test
