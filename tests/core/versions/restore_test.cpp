// Restore with the real Fossil in an isolated vault; the interactive choice
// is a scripted picker.
#include "core/versions/restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "core/fossil/checkin_comment.h"
#include "core/fossil/fossil_commands.h"
#include "core/history/listings.h"
#include "core/lists/hashcache.h"
#include "core/lists/registry.h"
#include "core/record/record.h"
#include "core/record/registration.h"
#include "core/record/scan.h"
#include "core/setup/vault_init.h"
#include "core/support/local_time.h"
#include "core/vault/vault_key.h"
#include "support/other_user.h"
#include "support/private_mounts.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::read_text;
using test::write_text;

constexpr const char* kNotInteractive =
    "非交互终端,无法弹出选择器;请用 --at 指定,如 --at head / --at \"昨天下午\"";

// Answers every pick with a scripted outcome and remembers what it was shown.
class ScriptedPicker : public VersionPicker {
 public:
  // The single stored Result, whether a choice, a cancel or an error, is copied out on every pick.
  // Repeated asks therefore always get the same answer.
  explicit ScriptedPicker(Result<PickOutcome> answer) : answer_(std::move(answer)) {}

  // Records the count, prompt and lines before answering. Tests can then prove the picker was
  // never reached (calls stays 0), or compare what it was shown with restore_choices(history()).
  Result<PickOutcome> pick(const std::string& prompt,
                           const std::vector<std::string>& lines) override {
    ++calls;
    shown_prompt = prompt;
    shown_lines = lines;
    return answer_;
  }

  int calls = 0;
  std::string shown_prompt;
  std::vector<std::string> shown_lines;

 private:
  Result<PickOutcome> answer_;
};

// One stored version as the history shows it.
struct Stored {
  // The source is the tag split_comment takes out of the check-in comment, such as "manual",
  // "ombrel-safety" or "ombrel-restore".
  std::string source;
  std::optional<std::string> note;
  std::string content;

  // The defaulted equality compares source, note and content. EXPECT_EQ on vectors of Stored
  // therefore checks order, tags, notes and bytes in one comparison.
  bool operator==(const Stored&) const = default;
};

void PrintTo(const Stored& s, std::ostream* os) {
  *os << "{" << s.source << ", " << s.note.value_or("<none>") << ", \"" << s.content << "\"}";
}

class RestoreTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    // doc_ is set only after the fixture's own setup has fully succeeded. Tests may still point
    // doc_ elsewhere before their first record call, and every helper below reads doc_ at the
    // moment it is called.
    doc_ = sb_.root() / "docs" / "n.md";
  }

  void record(const std::string& text) {
    // write_and_record returns a Result of bool. An error and a false value (nothing new stored)
    // both fail the test, and the message tells them apart.
    auto rec = write_and_record(doc_, text);
    ASSERT_TRUE(rec && *rec) << (rec ? "nothing recorded" : rec.error().render());
  }

  // Dereferences without checks, so doc_ must resolve to an absolute path inside the vault. The
  // key is computed from the path as it is now, not as it was recorded.
  std::string key() { return *vault_key(paths_, *abs_path(doc_)); }

  std::vector<HistoryRow> history() { return VaultFixture::history(key()); }

  // Every version, oldest first.
  std::vector<Stored> stored() {
    // history() lists rows newest first, as history().back() being v1 in the tests shows. Walking
    // it backwards gives the oldest-first order that the expected vectors use.
    std::vector<Stored> out;
    const auto rows = history();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const CommentParts parts = split_comment(it->comment);
      // Each version's bytes are read at that row's uuid. On a failed read the EXPECT records the
      // error and the content stays empty, so the comparison fails instead of the test crashing.
      auto bytes = fossil_cat(paths_.checkout, key_to_native_path(key()), it->uuid);
      EXPECT_TRUE(bytes) << bytes.error().render();
      out.push_back({parts.source, parts.note, bytes ? *bytes : ""});
    }
    return out;
  }

  Status restore(const std::optional<std::string>& at,
                 const std::optional<fs::path>& out_path = std::nullopt) {
    // The console is built afresh on each call from the fixture's streams, picker and interactive
    // flag. Tests therefore set interactive_ or replace picker_ before calling. out_ keeps
    // accumulating across calls.
    RestoreConsole console{out_, err_, picker_, interactive_};
    return restore_file(paths_, doc_, at, out_path, console);
  }

  // The note of the restore record for the version `row`.
  static std::string restore_note(const HistoryRow& row) {
    // The expected note: the chosen version's local time plus the first ten characters of its
    // uuid, so two versions recorded in the same minute still get distinct notes.
    return "恢复到 " + format_local_time(row.time) + " 的版本 (uuid:" + row.uuid.substr(0, 10) +
           ")";
  }

  // The exact line an in-place restore prints, ending in a newline. Exports print a different
  // line, checked separately.
  std::string success_line(const HistoryRow& row) {
    return "✔ " + abs_path(doc_)->string() + " 已恢复到 " + format_local_time(row.time) +
           "(若此前有未入库修改,已另存为安全快照)\n";
  }

  fs::path doc_;
  std::ostringstream out_;
  std::ostringstream err_;
  // By default the picker cancels. Tests that need a choice assign a new ScriptedPicker before
  // calling restore.
  ScriptedPicker picker_{PickOutcome::cancelled()};
  bool interactive_ = false;
};

// The note expected on a safety version, which is stored only when the text on disk differs from
// the newest stored version.
const std::string kSafetyNote = "restore 前快照:磁盘现状与库内最新版不同";

TEST_F(RestoreTest, AnEditedFileGetsASafetyVersionThenTheRestoredOne) {
  record("one\n");
  record("two\n");
  // history() is newest first, so back() is the oldest row, v1. The unrecorded edit must land as a
  // safety version before the restore record, which makes four versions in all.
  const HistoryRow v1 = history().back();
  write_text(doc_, "edited, never recorded\n");

  Status s = restore("v1");
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(read_text(doc_), "one\n");
  EXPECT_EQ(stored(), (std::vector<Stored>{
                          {"manual", std::nullopt, "one\n"},
                          {"manual", std::nullopt, "two\n"},
                          {"ombrel-safety", kSafetyNote, "edited, never recorded\n"},
                          {"ombrel-restore", restore_note(v1), "one\n"},
                      }));
  EXPECT_EQ(out_.str(), success_line(v1));
  EXPECT_EQ(picker_.calls, 0);
}

TEST_F(RestoreTest, AFileEqualToTheNewestVersionGetsOnlyTheRestoredOne) {
  record("one\n");
  record("two\n");
  const HistoryRow v1 = history().back();

  // The document still holds "two\n", equal to the newest version, so no safety version is taken
  // and only the restore record is added, three in total.
  Status s = restore("v1");
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(read_text(doc_), "one\n");
  EXPECT_EQ(stored(), (std::vector<Stored>{
                          {"manual", std::nullopt, "one\n"},
                          {"manual", std::nullopt, "two\n"},
                          {"ombrel-restore", restore_note(v1), "one\n"},
                      }));
  EXPECT_EQ(out_.str(), success_line(v1));
}

TEST_F(RestoreTest, RestoringTheNewestVersionOverItselfAddsNoVersion) {
  record("one\n");
  const HistoryRow v1 = history().front();
  auto before = load_hashcache(paths_);
  ASSERT_TRUE(before);
  // A commit long ago: a restore that makes no version must not move it.
  (*before)[key()].last_commit_unix = 1000;
  ASSERT_TRUE(save_hashcache(paths_, *before, test::held_lock(paths_.root)));
  Status s = restore("head");
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(out_.str(), success_line(v1));
  EXPECT_EQ(load_hashcache(paths_)->at(key()).last_commit_unix, 1000u);
}

TEST_F(RestoreTest, AnEditThatKeepsSizeAndModificationTimeIsStillSnapshotted) {
  record("aaaa\n");
  record("bbbb\n");
  struct stat before {};
  ASSERT_EQ(::stat(doc_.c_str(), &before), 0);
  write_text(doc_, "cccc\n");
  // Puts back the old access and modification times. "cccc\n" has the same 5 bytes as "bbbb\n", so
  // size and time both match the cached ones.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, doc_.c_str(), times, 0), 0);
  // The trap: an ordinary record trusts size and time and sees nothing new.
  auto ordinary = record_file(paths_, doc_, "manual", std::nullopt);
  ASSERT_TRUE(ordinary) << ordinary.error().render();
  ASSERT_FALSE(*ordinary);

  // Even though record_file saw nothing new, restore compares content. The edit becomes
  // versions[2] and the restore record becomes versions[3].
  Status s = restore("v1");
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(read_text(doc_), "aaaa\n");
  const auto versions = stored();
  ASSERT_EQ(versions.size(), 4u);
  EXPECT_EQ(versions[2], (Stored{"ombrel-safety", kSafetyNote, "cccc\n"}));
  EXPECT_EQ(versions[3].source, "ombrel-restore");
  EXPECT_EQ(versions[3].content, "aaaa\n");
}

TEST_F(RestoreTest, ARestoreOfASameSizeVersionRightAfterRecordingIsRecorded) {
  record("aaaa\n");
  record("bbbb\n");
  // "aaaa\n" and "bbbb\n" have the same size and are written moments apart. The second restore
  // must still be stored: aaaa, bbbb, restored aaaa, then restored bbbb as the fourth version.
  Status s = restore("v1");
  ASSERT_TRUE(s) << s.error().render();
  Status back = restore("v2");
  ASSERT_TRUE(back) << back.error().render();
  const auto versions = stored();
  ASSERT_EQ(versions.size(), 4u);
  EXPECT_EQ(versions[3].content, "bbbb\n");
  EXPECT_EQ(read_text(doc_), "bbbb\n");
}

TEST_F(RestoreTest, ASnapshotThatCannotBeRecordedLeavesTheFileAlone) {
  record("one\n");
  record("two\n");
  write_text(doc_, "precious edit\n");
  // The script fails only on commit and passes every other command on to /usr/bin/fossil. The
  // safety version can then never be stored, and the restore must stop before touching the
  // document.
  test::write_script(sb_.root() / "fossil-refusing",
                     "if [ \"$1\" = commit ]; then echo 'disk I/O error' >&2; exit 1; fi\n"
                     "exec /usr/bin/fossil \"$@\"\n");
  sb_.env().set("TARNWICK_FOSSIL", (sb_.root() / "fossil-refusing").string());
  Status s = restore("v1");
  // Unset at once so stored() and later steps read the history through the ordinary fossil.
  sb_.env().unset("TARNWICK_FOSSIL");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().mentions("disk I/O error")) << s.error().render();
  EXPECT_EQ(read_text(doc_), "precious edit\n");
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(RestoreTest, AnEditMadeWhileTheRestoreRunsIsStoredBeforeTheWriteBack) {
  record("one\n");
  record("two\n");
  const HistoryRow v1 = history().back();
  // Another program saves the document after the safety check, while the
  // chosen version is read.
  const fs::path once = sb_.root() / "edit-once";
  write_text(once, "");
  // The script edits the document once, during the cat of v1's uuid as the fourth argument, and
  // removes the marker so that no later cat edits again. The expected history shows that the
  // safety version holds this mid-restore edit, not the text seen at the start.
  test::write_script(sb_.root() / "fossil-editing",
                     "if [ \"$1\" = cat ] && [ \"$4\" = " + v1.uuid + " ] && [ -e '" +
                         once.string() + "' ]; then rm '" + once.string() +
                         "'; printf 'edit during restore\\n' > '" + doc_.string() +
                         "'; fi\nexec /usr/bin/fossil \"$@\"\n");
  sb_.env().set("TARNWICK_FOSSIL", (sb_.root() / "fossil-editing").string());
  Status s = restore("v1");
  sb_.env().unset("TARNWICK_FOSSIL");
  ASSERT_TRUE(s) << s.error().render();

  EXPECT_EQ(read_text(doc_), "one\n");
  EXPECT_EQ(stored(), (std::vector<Stored>{
                          {"manual", std::nullopt, "one\n"},
                          {"manual", std::nullopt, "two\n"},
                          {"ombrel-safety", kSafetyNote, "edit during restore\n"},
                          {"ombrel-restore", restore_note(v1), "one\n"},
                      }));
}

TEST_F(RestoreTest, TheWriteBackKeepsTheDocumentsModeAndLeavesNoTemporaryFile) {
  record("one\n");
  record("two\n");
  ASSERT_EQ(::chmod(doc_.c_str(), 0640), 0);
  // A file of the user's own, named as a temporary copy of the document
  // would be, and old: not ours to remove.
  const fs::path theirs = doc_.parent_path() / ".n.md.tmp-1-2-3";
  // Named like a temporary copy and aged two hours, this file must survive untouched. The
  // directory must end up holding exactly n.md and this file.
  write_text(theirs, "mine\n");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(theirs, old);
  ASSERT_TRUE(restore("v1"));
  struct stat st {};
  ASSERT_EQ(::stat(doc_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::set<std::string> entries;
  for (const auto& e : fs::directory_iterator(doc_.parent_path())) {
    entries.insert(e.path().filename().string());
  }
  EXPECT_EQ(entries, (std::set<std::string>{"n.md", ".n.md.tmp-1-2-3"}));
  EXPECT_EQ(read_text(theirs), "mine\n");
}

// An ACL granting user `uid` read access, as the kernel stores it in
// system.posix_acl_access.
std::string acl_granting_read_to(uint32_t uid) {
  // Layout as built here: a 32-bit version, then one 8-byte entry per call, each made of a 16-bit
  // tag, a 16-bit permission and a 32-bit id, all little-endian. Five entries give 4 + 5 × 8 = 44
  // bytes.
  std::string acl;
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) acl.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    acl.push_back(static_cast<char>(tag & 0xff));
    acl.push_back(static_cast<char>(tag >> 8));
    acl.push_back(static_cast<char>(perm & 0xff));
    acl.push_back(static_cast<char>(perm >> 8));
    put32(id);
  };
  put32(2);                    // the format's version
  entry(0x01, 6, 0xffffffff);  // owner rw
  entry(0x02, 4, uid);         // that user r
  entry(0x04, 4, 0xffffffff);  // group r
  entry(0x10, 4, 0xffffffff);  // mask r
  entry(0x20, 0, 0xffffffff);  // others nothing
  return acl;
}

std::optional<std::string> attribute(const fs::path& file, const char* name) {
  // Reads at most 4096 bytes. Any getxattr failure, including a missing attribute, yields nullopt;
  // otherwise the buffer is cut to the returned length.
  std::string value(4096, '\0');
  const ssize_t n = ::getxattr(file.c_str(), name, value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<size_t>(n));
  return value;
}

// Whatever its name, its owner, its links or its extended attributes, the
// document stays the same document to its user: a file with one name is
// replaced by one made like it, a file with two is written where it stands.
TEST_F(RestoreTest, TheDocumentKeepsItsOwnerGroupModeAttributesAndLinks) {
  // prepare and check may be null. check returns an empty string when all is well, or a reason
  // otherwise.
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::function<std::string(const fs::path&, const struct stat&)> check;
    bool same_file = false;  // written where it stands
  };
  const fs::path link = sb_.root() / "docs" / "second-name.md";
  std::string chinese;
  // Each "档" is 3 bytes in UTF-8, so 80 of them make 240 bytes, and ".md" brings the name to 243.
  for (int i = 0; i < 80; ++i) chinese += "档";
  const struct passwd* nobody = ::getpwnam("nobody");
  // When no passwd entry for nobody exists, the ACL names uid 65534 instead; the root-only case
  // below is then skipped.
  const std::string acl = acl_granting_read_to(nobody ? nobody->pw_uid : 65534);
  std::vector<Case> cases = {
      {"a name of 243 bytes", chinese + ".md", nullptr, nullptr},
      {"a hard link", "linked.md", [&](const fs::path& doc) { fs::create_hard_link(doc, link); },
       [&](const fs::path&, const struct stat& st) -> std::string {
         if (st.st_nlink != 2) return "the link was cut";
         return read_text(link) == "one\n" ? "" : "the second name holds: " + read_text(link);
       },
       true},
      {"extended attributes and an ACL", "attributes.md",
       [&](const fs::path& doc) {
         ASSERT_EQ(::setxattr(doc.c_str(), "user.tarnwick-test", "kept", 4, 0), 0);
         // A refused ACL is a non-fatal failure, so the user attribute is still carried through
         // the rest of the case.
         if (::setxattr(doc.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
           ADD_FAILURE() << "no ACL here: " << std::strerror(errno);
         }
       },
       [&](const fs::path& doc, const struct stat&) -> std::string {
         if (attribute(doc, "user.tarnwick-test") != std::optional<std::string>("kept")) {
           return "the user attribute was lost";
         }
         if (attribute(doc, "system.posix_acl_access") != std::optional(acl)) {
           return "the ACL was lost";
         }
         return "";
       }},
  };
  // Appended only when running as root and a nobody entry exists. chown to another user needs
  // root.
  if (::geteuid() == 0 && nobody) {
    // Restored by root: the document stays its owner's, readable by them.
    cases.push_back({"another user's 0640 document, restored by root", "theirs.md",
                     [&](const fs::path& doc) {
                       ASSERT_EQ(::chown(doc.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                       ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
                     },
                     nullptr});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses its own document name in the same vault. Each records "one\n" then "two\n",
    // so restoring v1 always changes the text back.
    doc_ = sb_.root() / "docs" / c.name;
    record("one\n");
    record("two\n");
    if (c.prepare) c.prepare(doc_);
    struct stat before {};
    ASSERT_EQ(::stat(doc_.c_str(), &before), 0);

    Status s = restore("v1");
    ASSERT_TRUE(s) << s.error().render();
    EXPECT_EQ(read_text(doc_), "one\n");
    struct stat after {};
    ASSERT_EQ(::stat(doc_.c_str(), &after), 0);
    // Only in-place cases must keep their inode. A replaced file gets a new inode, so for those
    // only owner, group, mode and the case's own check are compared.
    if (c.same_file) {
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.check) {
      EXPECT_EQ(c.check(doc_, after), "");
    }
    EXPECT_EQ(stored().back().source, "ombrel-restore");
  }
  // Nothing of ours is left beside the documents.
  for (const auto& e : fs::directory_iterator(sb_.root() / "docs")) {
    // rfind with position 0 is a prefix test: any entry starting with ".tarnwick-" counts as a
    // leftover.
    EXPECT_EQ(e.path().filename().string().rfind(".tarnwick-", 0), std::string::npos) << e.path();
  }
}

TEST_F(RestoreTest, AFullDiskLeavesTheOldTextWholeAndNamesItsVersion) {
  // A 1 MiB mount holding the 400 KiB filler and the 6-byte v2 has no room for v1's 800 KiB or
  // more, so writing v1 back must fail.
  const fs::path disk = sb_.root() / "small";
  fs::create_directories(disk);
  std::string large;
  for (int i = 0; large.size() < 800 * 1024; ++i) large += "line " + std::to_string(i) + "\n";
  // nullopt means private mounts are unavailable and the test is skipped. Otherwise the returned
  // string is empty on success or names the first thing that went wrong.
  auto failure = test::in_private_mounts([&]() -> std::string {
    if (!test::mount_small_disk(disk, 1024 * 1024)) return "mount refused";
    doc_ = disk / "r.md";
    write_text(doc_, large);
    // Only the Result's success is tested here, not whether a version was actually stored.
    if (!record_file(paths_, doc_, "manual", std::nullopt)) return "v1 not recorded";
    write_text(doc_, "small\n");
    if (!record_file(paths_, doc_, "manual", std::nullopt)) return "v2 not recorded";
    write_text(disk / "filler", std::string(400 * 1024, 'x'));

    Status s = restore("v1");
    if (s) return "restored onto a full disk";
    const std::string said = s.error().render();
    // The message must name the document and v2, whose text the untouched document still holds.
    if (said.find("写回失败:" + doc_.string() + "(文件未改动,原内容存于 v2)") ==
        std::string::npos) {
      return "said: " + said;
    }
    if (read_text(doc_) != "small\n") return "the document changed";
    for (const auto& e : fs::directory_iterator(disk)) {
      if (e.path().filename() != "r.md" && e.path().filename() != "filler") {
        return "left behind: " + e.path().string();
      }
    }
    return "";
  });
  if (!failure) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(*failure, "");
}

// A colleague's document in a shared folder, restored by a user who may
// write the document but may not add, remove or rename files in its folder:
// one where only its owner creates files, or one with the sticky bit. A
// read-only document is refused, and stays as it was.
TEST(RestoreInPlace, ADocumentTheUserMayWriteIsRestoredInAnyFolder) {
  struct Case {
    const char* what;
    unsigned folder_mode;
    unsigned doc_mode;
    bool restored;
  };
  // 0755 on a folder owned by the running user lets the other user write an existing file but not
  // create one. 01777 lets them create files but not remove or rename another user's. The 0444
  // case belongs to the restoring user.
  const Case cases[] = {
      {"a folder that takes no new file", 0755, 0666, true},
      {"a shared folder with the sticky bit", 01777, 0666, true},
      {"a read-only document", 01777, 0444, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Sandbox sb;
    // Everything but the document's folder is open to the other user.
    fs::permissions(sb.root(), fs::perms::all, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(sb.root())) {
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
    }
    const fs::path folder = sb.root() / "shared";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    const fs::path doc = folder / "n.md";
    // The colleague's document; the read-only one is the user's own.
    struct stat before {};
    // For the restored cases the document is made here by the running user, the colleague. 0666
    // lets the other user write it, and the stat keeps its inode and owner for comparison.
    if (c.restored) {
      write_text(doc, "");
      ASSERT_EQ(::chmod(doc.c_str(), 0666), 0);
      ASSERT_EQ(::stat(doc.c_str(), &before), 0);
    }

    // nullopt means switching users is impossible here and the test is skipped. The lambda makes
    // that user's own vault with init_vault and vault_paths.
    auto failure = test::as_unprivileged_user([&]() -> std::string {
      if (auto made = init_vault(); !made) return made.error().render();
      const VaultPaths paths = vault_paths(sb.data());
      for (const char* text : {"one\n", "two\n"}) {
        write_text(doc, text);
        if (!record_file(paths, doc, "manual", std::nullopt)) return "not recorded";
      }
      // The read-only mode is set only after both versions are recorded, so recording itself
      // succeeds.
      if (!c.restored && ::chmod(doc.c_str(), c.doc_mode) != 0) return "chmod refused";
      ScriptedPicker picker{PickOutcome::cancelled()};
      std::ostringstream out;
      RestoreConsole console{out, out, picker, false};
      Status s = restore_file(paths, doc, std::string("v1"), std::nullopt, console);
      if (!c.restored) {
        if (s) return "a read-only document was written";
        const std::string said = s.error().render();
        if (said.find("写回失败:" + doc.string() + "(文件未改动,原内容存于 v2)") ==
            std::string::npos) {
          return "said: " + said;
        }
        return read_text(doc) == "two\n" ? "" : "the document changed";
      }
      if (!s) return s.error().render();
      return read_text(doc) == "one\n" ? "" : "not restored";
    });
    if (!failure) GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(*failure, "");
    if (!c.restored) continue;
    struct stat after {};
    ASSERT_EQ(::stat(doc.c_str(), &after), 0);
    // Same inode and owner show the text was written into the existing file; the folder allows no
    // replacement.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
}

TEST_F(RestoreTest, ADeletedFileIsWrittenWithItsFoldersAndRecorded) {
  doc_ = sb_.root() / "docs" / "deep" / "er" / "n.md";
  record("one\n");
  record("two\n");
  const fs::path abs = *abs_path(doc_);
  // Removing deep and everything under it means the restore has to recreate deep/er before
  // writing. With no file on disk there is nothing to snapshot, so three versions.
  fs::remove_all(sb_.root() / "docs" / "deep");

  Status s = restore("v1");
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(read_text(doc_), "one\n");
  const auto versions = stored();
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[2].source, "ombrel-restore");
  EXPECT_EQ(out_.str().rfind("✔ " + abs.string() + " 已恢复到 ", 0), 0u) << out_.str();
}

TEST_F(RestoreTest, ExportWritesTheVersionElsewhereAndOnlySnapshotsTheDocument) {
  record("one\n");
  record("two\n");
  write_text(doc_, "edited\n");
  // Neither export nor new exists beforehand. The edited document is left as it is but still gets
  // its safety version, at index 2.
  const fs::path target = sb_.root() / "export" / "new" / "copy.md";

  Status s = restore("v1", target);
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(read_text(target), "one\n");
  EXPECT_EQ(read_text(doc_), "edited\n");
  EXPECT_EQ(out_.str(), "✔ 已导出到 " + target.string() + "\n");
  const auto versions = stored();
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[2], (Stored{"ombrel-safety", kSafetyNote, "edited\n"}));
}

// A document whose deletion a scan confirmed is listed as a document again
// right after it is restored in place, not at the next scan; an export
// brings nothing back.
TEST_F(RestoreTest, ARestoredDeletedDocumentIsADocumentAgainAtOnce) {
  record("one\n");
  record("two\n");
  // The document is registered before it is deleted. Two scans run, and the registry and the
  // listing are then checked to show it as deleted.
  ASSERT_TRUE(*register_file(paths_, doc_));
  fs::remove(doc_);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(scan_registered(paths_));
  auto listed_deleted = [&]() -> std::optional<bool> {
    auto rows = list_file_rows(true);
    EXPECT_TRUE(rows) << rows.error().render();
    for (const FileRow& row : rows ? *rows : std::vector<FileRow>{}) {
      if (row.key == key()) return row.deleted;
    }
    return std::nullopt;
  };
  // Reads the first registry entry; this document is the only one registered here.
  auto registered_deleted = [&] { return load_registry(paths_)->at(0).deleted; };
  ASSERT_TRUE(registered_deleted());
  ASSERT_EQ(listed_deleted(), true);

  // An export to another path leaves the deleted flag set.
  ASSERT_TRUE(restore("v1", sb_.root() / "copy.md"));
  EXPECT_TRUE(registered_deleted());

  Status s = restore("v1");
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(read_text(doc_), "one\n");
  // The in-place restore at once clears deleted, resets missing to 0 and keeps the absolute path.
  const RegEntry entry = load_registry(paths_)->at(0);
  EXPECT_EQ(entry.path, abs_path(doc_)->string());
  EXPECT_FALSE(entry.deleted);
  EXPECT_EQ(entry.missing, 0u);

  EXPECT_EQ(listed_deleted(), false);
}

// In place, a version is written only at the document's recorded path
// itself: never through a link at the document, never into a folder that a
// link on the way now leads elsewhere. Nothing is written, nothing recorded.
TEST_F(RestoreTest, NothingIsWrittenThroughALinkAtTheDocumentOrOnTheWay) {
  // canonical resolves the sandbox root, so the expected messages and paths match what restore
  // reports.
  const fs::path root = fs::canonical(sb_.root());
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  write_text(outside / "secret.md", "secret\n");
  struct Case {
    std::string name;
    fs::path doc;                      // recorded, then replaced by `change`
    std::function<void()> change;      // what happened on disk since
    std::string message;               // the refusal
    std::vector<fs::path> never_made;  // outside, still missing afterwards
  };
  const fs::path d = root / "docs";
  const std::vector<Case> cases = {
      {"a dangling link at the document",
       d / "a" / "n.md",
       [&] {
         fs::remove(d / "a" / "n.md");
         fs::create_symlink(outside / "new.md", d / "a" / "n.md");
       },
       "拒绝写回:" + (d / "a" / "n.md").string() + " 是符号链接",
       {outside / "new.md"}},
      {"a link at the document to another file",
       d / "b" / "n.md",
       [&] {
         fs::remove(d / "b" / "n.md");
         fs::create_symlink(outside / "secret.md", d / "b" / "n.md");
       },
       "拒绝写回:" + (d / "b" / "n.md").string() + " 是符号链接",
       {}},
      {"its folder now a link to another folder",
       d / "c" / "sub" / "n.md",
       [&] {
         fs::remove_all(d / "c" / "sub");
         fs::create_directory_symlink(outside, d / "c" / "sub");
       },
       "拒绝写回:" + (d / "c" / "sub" / "n.md").string() + " 的上级目录 " +
           (d / "c" / "sub").string() + " 已指向别处(" + outside.string() + ")",
       {outside / "n.md"}},
      {"a folder above a missing one now a link",
       d / "e" / "sub" / "deep" / "n.md",
       [&] {
         fs::remove_all(d / "e" / "sub");
         fs::create_directory_symlink(outside, d / "e" / "sub");
       },
       "拒绝写回:" + (d / "e" / "sub" / "deep" / "n.md").string() + " 的上级目录 " +
           (d / "e" / "sub").string() + " 已指向别处(" + outside.string() + ")",
       {outside / "deep"}},
      {"a FIFO at the document, which would hold the write",
       d / "g" / "n.md",
       [&] {
         fs::remove(d / "g" / "n.md");
         ASSERT_EQ(::mkfifo((d / "g" / "n.md").c_str(), 0600), 0);
       },
       "拒绝写回:" + (d / "g" / "n.md").string() + " 不是普通文件",
       {}},
      {"its folder now a dangling link",
       d / "f" / "sub" / "n.md",
       [&] {
         fs::remove_all(d / "f" / "sub");
         fs::create_directory_symlink(outside / "gone", d / "f" / "sub");
       },
       "拒绝写回:" + (d / "f" / "sub" / "n.md").string() + " 的上级目录 " +
           (d / "f" / "sub").string() + " 已指向别处(无法解析)",
       {outside / "gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc_ = c.doc;
    record("one\n");
    record("two\n");
    // Counted under the key as recorded: the path now resolves elsewhere.
    const std::string recorded_key = key();
    // The count uses the key recorded before change(); a key computed afterwards would follow the
    // path to where it now resolves.
    auto count = [&] { return fossil_file_history(paths_.checkout, recorded_key)->size(); };
    ASSERT_EQ(count(), 2u);
    c.change();
    Status s = restore("v1");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().render(), c.message);
    // symlink_status counts a dangling link as existing too, so not even a link may appear at
    // these paths.
    for (const fs::path& p : c.never_made) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_EQ(read_text(outside / "secret.md"), "secret\n");
    EXPECT_EQ(count(), 2u);
  }
  // An export still writes where it is asked to, and takes no snapshot
  // through the link.
  doc_ = d / "c" / "sub" / "n.md";
  // Writing and then removing outside/n.md guarantees it is absent before the export. That lets
  // the final check show nothing was written through the linked folder.
  write_text(outside / "n.md", "");
  fs::remove(outside / "n.md");
  ASSERT_TRUE(restore("v1", root / "exported.md"));
  EXPECT_EQ(read_text(root / "exported.md"), "one\n");
  EXPECT_FALSE(fs::exists(outside / "n.md"));
}

TEST_F(RestoreTest, WithoutATerminalTheChoiceIsRefusedAndNothingWritten) {
  record("one\n");
  record("two\n");
  write_text(doc_, "edited\n");
  // With no selector and no terminal, the refusal comes before the picker or any safety version.
  // The edit stays unrecorded and the count stays at 2.
  interactive_ = false;
  Status s = restore(std::nullopt);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().render(), kNotInteractive);
  EXPECT_EQ(picker_.calls, 0);
  EXPECT_EQ(read_text(doc_), "edited\n");
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(RestoreTest, ACancelledPickWritesNothing) {
  record("one\n");
  record("two\n");
  write_text(doc_, "edited\n");
  interactive_ = true;
  Status s = restore(std::nullopt);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().render(), "已取消");
  // The picker is asked once. Cancelling leaves the document edited, adds no version and prints
  // nothing, so no safety version is taken before the choice is made.
  EXPECT_EQ(picker_.calls, 1);
  EXPECT_EQ(picker_.shown_prompt, "选择要恢复到的版本");
  EXPECT_EQ(picker_.shown_lines, restore_choices(history()));
  EXPECT_EQ(read_text(doc_), "edited\n");
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(RestoreTest, APickedLineSelectsThatRow) {
  record("one\n");
  record("two\n");
  record("three\n");
  interactive_ = true;
  // The lines are newest first: index 0 is v3, so index 1 selects v2, whose text is "two\n".
  picker_ = ScriptedPicker(PickOutcome::chosen(1));  // newest first: v2
  Status s = restore(std::nullopt);
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(read_text(doc_), "two\n");
}

TEST_F(RestoreTest, APickerErrorIsReturnedAndNothingWritten) {
  record("one\n");
  record("two\n");
  interactive_ = true;
  // The picker's error becomes the restore's error word for word, and the document keeps "two\n".
  picker_ = ScriptedPicker(Error("无法打开终端 /dev/tty"));
  Status s = restore(std::nullopt);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().render(), "无法打开终端 /dev/tty");
  EXPECT_EQ(read_text(doc_), "two\n");
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(RestoreTest, AFileWithoutHistoryCannotBeRestored) {
  write_text(doc_, "never recorded\n");
  Status s = restore("head");
  ASSERT_FALSE(s);
  // The refusal names the vault key; the unrecorded document is left as it was.
  EXPECT_EQ(s.error().render(), key() + " 没有任何历史,无法恢复");
  EXPECT_EQ(read_text(doc_), "never recorded\n");
}

TEST_F(RestoreTest, ASelectorErrorIsReturnedUnchanged) {
  record("one\n");
  Status s = restore("v5");
  ASSERT_FALSE(s);
  // Only one version exists, so v5 is refused with the selector's own message.
  EXPECT_EQ(s.error().render(), "v5 超出范围(共 1 版)");
}

HistoryRow row_at(int64_t time, std::string comment) {
  HistoryRow row;
  // A fixed 64-character uuid; only time and comment shape a choice line.
  row.uuid = std::string(64, 'a');
  row.time = time;
  row.comment = std::move(comment);
  return row;
}

TEST(RestoreChoices, TheThirdOfTwelveVersionsReadsAsSpecifiedInLocalTime) {
  // local_instant builds the time in the local zone, so the expected "08:05" holds in any zone.
  // The lines count down from v12, so index 9 reads v 3, with the number padded to two characters.
  const int64_t when = *local_instant(2026, 9, 20, 8, 5, 0);
  std::vector<HistoryRow> rows(12, row_at(when, "[manual] home/u/n.md"));
  rows[9] = row_at(when, "[external] home/u/n.md");
  const auto lines = restore_choices(rows);
  ASSERT_EQ(lines.size(), 12u);
  // Sources are right-aligned in a 14-character field: "external" has 8 characters after 6 spaces,
  // and "manual" has 6 after 8.
  EXPECT_EQ(lines[9], "v 3  2026-09-20 08:05  [      external]");
  EXPECT_EQ(lines[0], "v12  2026-09-20 08:05  [        manual]");
}

TEST(RestoreChoices, ANoteFollowsOnTheSameLineAndAMissingSourceIsBlank) {
  const int64_t when = *local_instant(2026, 1, 2, 3, 4, 0);
  const auto lines = restore_choices({
      row_at(when, "[ombrel-safety] home/u/n.md\nfirst line\nsecond line"),
      row_at(when, "written by hand"),
  });
  // The note's lines are joined with single spaces after two spaces. A comment without a bracketed
  // tag gives a blank 14-space source and no note.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "v 2  2026-01-02 03:04  [ ombrel-safety]  first line second line",
                       "v 1  2026-01-02 03:04  [              ]",
                   }));
}

}  // namespace
}  // namespace tw
