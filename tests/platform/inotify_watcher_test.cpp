/*
 * Tests the inotify-backed watcher from create_file_watcher and the pure helpers inotify_event_for
 * and watch_error_text. The watcher calls its handler on its own thread; the fixture's handler
 * pushes every item into a shared Collector, and the test thread waits on that collector's
 * condition variable. Positive checks wait for a matching event up to kDeadline. Negative checks
 * run any() only after barrier() or another awaited event, so a missing event is proven without
 * sleeping. The tests cover recursive and non-recursive watches, exclusions, moves, links,
 * nesting, file watches, error texts, descriptors, thread shutdown and queue overflow.
 */
#include "platform/inotify_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_watcher.h"
#include "support/eventually.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::test::TempDir;
using tw::test::write_text;

// Long enough for a loaded machine; only ever waited in full when a test fails.
constexpr auto kDeadline = 60s;
// How long "nothing happens" is watched for where no later event can prove it.
constexpr auto kQuiet = 300ms;

// Everything the watcher hands over, kept for the test's thread.
class Collector {
 public:
  // Runs on the watcher's thread; notifying under the lock wakes every wait_for so it rechecks all
  // the items kept so far.
  void push(WatchItem item) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(item));
    cv_.notify_all();
  }

  // Waits until some event satisfies `pred`; false at the deadline.
  bool wait_for(const std::function<bool(const WatchEvent&)>& pred) {
    // The predicate sees every item pushed so far, including those from before the call, so an
    // event that arrived earlier satisfies it at once; false comes only after kDeadline with no
    // match.
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kDeadline, [&] { return any_locked(pred); });
  }

  // Checks without waiting, so a false result means something only after a barrier has flushed
  // what the kernel queued.
  bool any(const std::function<bool(const WatchEvent&)>& pred) {
    std::lock_guard lock(mu_);
    return any_locked(pred);
  }

  // Copies the WatchError items out in arrival order; a test that expects none checks this for
  // emptiness.
  std::vector<WatchError> errors() {
    std::lock_guard lock(mu_);
    std::vector<WatchError> out;
    for (const WatchItem& item : items_) {
      if (auto* e = std::get_if<WatchError>(&item)) out.push_back(*e);
    }
    return out;
  }

  size_t size() {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  // Caller must hold mu_; WatchError items are skipped, so predicates only ever see events.
  bool any_locked(const std::function<bool(const WatchEvent&)>& pred) const {
    for (const WatchItem& item : items_) {
      if (auto* e = std::get_if<WatchEvent>(&item); e && pred(*e)) return true;
    }
    return false;
  }

  // Guards items_, which is only ever appended to, so a test can look back at everything
  // delivered.
  std::mutex mu_;
  // Signalled on each push.
  std::condition_variable cv_;
  std::vector<WatchItem> items_;
};

// Exact path equality with one of the event's paths, so the test's expected path must be absolute
// and spelled as the watcher reports it.
std::function<bool(const WatchEvent&)> names(const fs::path& p) {
  return [p](const WatchEvent& e) {
    return std::find(e.paths.begin(), e.paths.end(), p) != e.paths.end();
  };
}

// Both the kind and the path must match on the same event.
std::function<bool(const WatchEvent&)> names_kind(const fs::path& p, WatchEventKind kind) {
  return [p, kind](const WatchEvent& e) { return e.kind == kind && names(p)(e); };
}

// True when some path of the event lies at or below `base`.
std::function<bool(const WatchEvent&)> names_within(const fs::path& base) {
  // The base is matched whole or followed by "/", so base "/t/data" matches "/t/data" and
  // "/t/data/log" but not "/t/database".
  std::string b = base.string();
  return [b](const WatchEvent& e) {
    for (const fs::path& p : e.paths) {
      std::string s = p.string();
      if (s == b || s.rfind(b + "/", 0) == 0) return true;
    }
    return false;
  };
}

class InotifyWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler holds its own copy of the shared pointer, so the collector lives as long as the
    // watcher's thread can still call it.
    auto w = create_file_watcher([c = got](WatchItem item) { c->push(std::move(item)); });
    ASSERT_TRUE(w) << w.error().render();
    watcher = std::move(*w);
  }

  // As an ASSERT inside a helper, a failure returns from this helper only; the calling test goes
  // on but is already marked failed.
  void watch(const fs::path& p, WatchMode mode = WatchMode::recursive) {
    Status s = watcher->watch(p, mode);
    ASSERT_TRUE(s) << s.error().render();
  }

  // Writes `p` and waits for its event: everything the kernel queued before
  // it has been delivered by then, so "no event" checks need no sleep.
  void barrier(const fs::path& p) {
    // A plain write is enough, since write_text's create or modify event names the path and
    // matches names(p).
    write_text(p, "barrier");
    ASSERT_TRUE(got->wait_for(names(p))) << "no event for " << p;
  }

  TempDir dir;
  TempDir outside;
  // Shared with the handler; it is declared before watcher so it is built first.
  std::shared_ptr<Collector> got = std::make_shared<Collector>();
  std::unique_ptr<FileWatcher> watcher;  // dropped first: before the folders go
};

// The event path must be absolute, since names compares against dir / "a.txt", which is built from
// an absolute temporary folder.
TEST_F(InotifyWatcherTest, WriteInWatchedFolderGivesEventWithAbsolutePath) {
  watch(dir.path());
  write_text(dir / "a.txt", "one");
  EXPECT_TRUE(got->wait_for(names(dir / "a.txt")));
  EXPECT_TRUE(dir.path().is_absolute());
  EXPECT_TRUE(got->errors().empty());
}

TEST_F(InotifyWatcherTest, ModifyingAnExistingFileGivesModifyEvent) {
  write_text(dir / "doc.md", "one");
  watch(dir.path());
  // An append through a raw descriptor to a file that already exists must be reported as modify,
  // not create.
  int fd = ::open((dir / "doc.md").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "two", 3), 3);
  ::close(fd);
  EXPECT_TRUE(got->wait_for(names_kind(dir / "doc.md", WatchEventKind::modify)));
}

// Renaming the temporary over the document reports the document as created and the temporary as
// removed, matching the moved-to and moved-from masks checked in MasksMapToKinds.
TEST_F(InotifyWatcherTest, AtomicSaveByRenameNamesTheDocument) {
  write_text(dir / "doc.md", "old");
  watch(dir.path());
  write_text(dir / ".doc.md.tmp", "new");
  fs::rename(dir / ".doc.md.tmp", dir / "doc.md");
  EXPECT_TRUE(got->wait_for(names_kind(dir / "doc.md", WatchEventKind::create)));
  EXPECT_TRUE(got->wait_for(names_kind(dir / ".doc.md.tmp", WatchEventKind::remove)));
}

TEST_F(InotifyWatcherTest, FileInNewSubfolderGivesEvent) {
  watch(dir.path());
  fs::create_directory(dir / "sub");
  // Right away: the watch of "sub" may not exist yet.
  write_text(dir / "sub" / "f.txt", "x");
  // The watcher must report "sub" itself from the parent's watch and also f.txt, even though f.txt
  // may have been written before "sub" had a watch of its own.
  EXPECT_TRUE(got->wait_for(names(dir / "sub")));
  EXPECT_TRUE(got->wait_for(names(dir / "sub" / "f.txt")));
  // Deeper folders made at once are watched too.
  fs::create_directories(dir / "sub" / "a" / "b");
  write_text(dir / "sub" / "a" / "b" / "g.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "sub" / "a" / "b" / "g.txt")));
  write_text(dir / "sub" / "a" / "b" / "h.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "sub" / "a" / "b" / "h.txt")));
}

// "data" exists before the watch while "later" does not yet, so exclusion must hold both for
// folders found at watch time and for folders made afterwards.
TEST_F(InotifyWatcherTest, AnExcludedFolderGivesNoEventsNowOrAfterItIsMade) {
  fs::create_directories(dir / "kept" / "deep");
  fs::create_directories(dir / "data" / "checkout");
  watcher->exclude(dir / "data");
  watcher->exclude(dir / "later");
  watch(dir.path());
  write_text(dir / "data" / "checkout" / "a.md", "x");
  write_text(dir / "data" / "log", "x");
  fs::create_directories(dir / "later" / "sub");
  write_text(dir / "later" / "sub" / "b.md", "x");
  // The first barrier covers b.md, written just after "later/sub" was made; the second covers
  // c.md, written once any watch of that new folder would have been set up.
  barrier(dir / "kept" / "deep" / "z.md");
  write_text(dir / "later" / "sub" / "c.md", "x");
  barrier(dir / "kept" / "deep" / "y.md");
  // Both excluded folders are checked by prefix, so no event from anywhere inside them counts.
  EXPECT_FALSE(got->any(names_within(dir / "data" / "checkout")));
  EXPECT_FALSE(got->any(names(dir / "data" / "log")));
  EXPECT_FALSE(got->any(names_within(dir / "later" / "sub")));
}

// An excluded folder mounted under another name inside a watched tree (a
// bind mount, which no link resolves) is left out as well: known by its
// device and inode, not only by its path.
TEST(InotifyWatcher, AnExcludedFolderIsLeftOutUnderAnotherName) {
  // Canonical paths keep links out of root and data, so the folder under the mount point can only
  // be recognised by its device and inode.
  TempDir dir;
  const fs::path root = fs::canonical(dir.path()) / "root";
  const fs::path data = fs::canonical(dir.path()) / "data";
  fs::create_directories(root / "mnt");
  fs::create_directories(data / "checkout");
  // The lambda returns an empty string on success and the failure text otherwise; an empty
  // optional from in_private_mounts means no private mount namespace could be made, and the test
  // is skipped.
  auto failure = tw::test::in_private_mounts([&]() -> std::string {
    if (!tw::test::bind_mount(data, root / "mnt")) return "bind mount refused";
    auto got = std::make_shared<Collector>();
    auto w = create_file_watcher([got](WatchItem item) { got->push(std::move(item)); });
    if (!w) return w.error().render();
    (*w)->exclude(data);
    if (Status s = (*w)->watch(root, WatchMode::recursive); !s) return s.error().render();
    // These writes go through the data path, but the bind mount shows the same files under root /
    // "mnt", so any watch there would report them under that name.
    write_text(data / "checkout" / "a.md", "x");
    write_text(data / "log", "x");
    write_text(root / "z.md", "barrier");
    if (!got->wait_for(names(root / "z.md"))) return "no event for the barrier";
    if (got->any(names_within(root / "mnt"))) return "an event from the mounted data folder";
    return "";
  });
  if (!failure) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(*failure, "");
}

// Files that arrive inside a moved-in folder made no events of their own, so the watcher must
// report each of them as created, at any depth.
TEST_F(InotifyWatcherTest, FolderMovedInReportsItsFilesAsCreated) {
  fs::create_directories(outside / "pack" / "deep");
  write_text(outside / "pack" / "a.txt", "a");
  write_text(outside / "pack" / "deep" / "b.txt", "b");
  watch(dir.path());
  fs::rename(outside / "pack", dir / "pack");
  EXPECT_TRUE(got->wait_for(names_kind(dir / "pack", WatchEventKind::create)));
  EXPECT_TRUE(got->wait_for(names_kind(dir / "pack" / "a.txt", WatchEventKind::create)));
  EXPECT_TRUE(got->wait_for(names_kind(dir / "pack" / "deep" / "b.txt", WatchEventKind::create)));
  // Its folders are watched from now on.
  write_text(dir / "pack" / "deep" / "c.txt", "c");
  EXPECT_TRUE(got->wait_for(names(dir / "pack" / "deep" / "c.txt")));
}

// After a rename inside the tree, the watches of the moved folders must report the new names, not
// the old ones.
TEST_F(InotifyWatcherTest, FolderMovedWithinTreeIsReportedUnderItsNewPath) {
  fs::create_directories(dir / "old" / "deep");
  watch(dir.path());
  fs::rename(dir / "old", dir / "new");
  ASSERT_TRUE(got->wait_for(names(dir / "new")));
  write_text(dir / "new" / "deep" / "f.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "new" / "deep" / "f.txt")));
  // The event for f.txt awaited just above acts as the barrier for this check.
  EXPECT_FALSE(got->any(names(dir / "old" / "deep" / "f.txt")));
}

// A move out is reported as removal, and the watch must end even though the folder still exists
// elsewhere.
TEST_F(InotifyWatcherTest, FolderMovedOutIsNoLongerWatched) {
  fs::create_directories(dir / "sub");
  watch(dir.path());
  fs::rename(dir / "sub", outside / "sub");
  ASSERT_TRUE(got->wait_for(names_kind(dir / "sub", WatchEventKind::remove)));
  write_text(outside / "sub" / "f.txt", "x");
  // The barrier goes in the watched folder, since nothing outside is watched.
  barrier(dir / "barrier");
  EXPECT_FALSE(got->any(names(dir / "sub" / "f.txt")));
  EXPECT_FALSE(got->any(names_within(outside.path())));
}

// A folder deleted and made again at the same path must get a new watch through the parent's
// create event.
TEST_F(InotifyWatcherTest, DeletedFolderMadeAgainIsWatchedAgain) {
  fs::create_directories(dir / "sub");
  watch(dir.path());
  fs::remove(dir / "sub");
  ASSERT_TRUE(got->wait_for(names_kind(dir / "sub", WatchEventKind::remove)));
  fs::create_directories(dir / "sub");
  write_text(dir / "sub" / "f.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "sub" / "f.txt")));
}

// When the watched root itself is deleted, nothing above it can see it made again, so calling
// watch again must set up a fresh watch instead of being treated as a duplicate.
TEST_F(InotifyWatcherTest, WatchingAgainRestoresAWatchedFolderMadeAnew) {
  fs::path root = dir / "root";
  fs::create_directories(root);
  watch(root);
  fs::remove(root);
  ASSERT_TRUE(got->wait_for(names_kind(root, WatchEventKind::remove)));
  fs::create_directories(root);
  watch(root);
  write_text(root / "a.txt", "x");
  EXPECT_TRUE(got->wait_for(names(root / "a.txt")));
}

// The folder's own entries are still reported, including the create of "later", but nothing inside
// either subfolder.
TEST_F(InotifyWatcherTest, NonRecursiveWatchIgnoresSubfolderFiles) {
  fs::create_directories(dir / "sub");
  watch(dir.path(), WatchMode::non_recursive);
  write_text(dir / "sub" / "f.txt", "x");
  fs::create_directories(dir / "later");
  write_text(dir / "later" / "g.txt", "x");
  barrier(dir / "own.txt");
  EXPECT_TRUE(got->any(names_kind(dir / "later", WatchEventKind::create)));
  EXPECT_FALSE(got->any(names_within(dir / "sub")));
  EXPECT_FALSE(got->any(names(dir / "later" / "g.txt")));
}

// Watching "outside" too gives a place for the barrier, since nothing under dir is watched after
// unwatch.
TEST_F(InotifyWatcherTest, UnwatchStopsEvents) {
  fs::create_directories(dir / "sub");
  watch(dir.path());
  watch(outside.path());
  write_text(dir / "sub" / "a.txt", "x");
  ASSERT_TRUE(got->wait_for(names(dir / "sub" / "a.txt")));
  watcher->unwatch(dir.path());
  write_text(dir / "b.txt", "x");
  write_text(dir / "sub" / "c.txt", "x");
  barrier(outside / "barrier");
  EXPECT_FALSE(got->any(names(dir / "b.txt")));
  EXPECT_FALSE(got->any(names(dir / "sub" / "c.txt")));
}

// Unwatching a path that is not watched, or that does not exist, must neither fail nor end the
// watch that does exist.
TEST_F(InotifyWatcherTest, UnwatchOfUnknownPathIsIgnored) {
  watch(dir.path());
  watcher->unwatch(outside.path());
  watcher->unwatch(dir / "never-watched");
  write_text(dir / "a.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "a.txt")));
}

// A trailing "/" or "//" must name the same watch, both when watching and when unwatching.
TEST_F(InotifyWatcherTest, TrailingSeparatorNamesTheSameFolder) {
  watch(dir.path().string() + "/");
  write_text(dir / "a.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "a.txt")));
  watch(outside.path());
  watcher->unwatch(dir.path().string() + "//");
  write_text(dir / "b.txt", "x");
  barrier(outside / "barrier");
  EXPECT_FALSE(got->any(names(dir / "b.txt")));
}

// Dropping the inner recursive watch must keep "sub" and "deep" watched, since the outer recursive
// watch still covers them.
TEST_F(InotifyWatcherTest, NestedWatchesKeepSharedFoldersUntilTheLastGoes) {
  fs::create_directories(dir / "sub" / "deep");
  watch(dir.path());
  watch(dir / "sub");
  watcher->unwatch(dir / "sub");
  write_text(dir / "sub" / "deep" / "a.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "sub" / "deep" / "a.txt")));

  // A non-recursive watch inside a recursive one keeps only its own folder.
  watch(dir / "sub", WatchMode::non_recursive);
  // "outside" gives a barrier location that stays watched once the outer watch on dir is dropped.
  watch(outside.path());
  watcher->unwatch(dir.path());
  write_text(dir / "sub" / "b.txt", "x");
  // After the outer watch goes, "sub" keeps only the non-recursive watch, so files directly in it
  // are still reported but "deep" and dir itself are not.
  EXPECT_TRUE(got->wait_for(names(dir / "sub" / "b.txt")));
  write_text(dir / "sub" / "deep" / "c.txt", "x");
  write_text(dir / "d.txt", "x");
  barrier(outside / "barrier");
  EXPECT_FALSE(got->any(names(dir / "sub" / "deep" / "c.txt")));
  EXPECT_FALSE(got->any(names(dir / "d.txt")));
}

// A second watch call on the same path replaces its mode both ways: non-recursive to recursive
// adds the subfolders, and back again drops them.
TEST_F(InotifyWatcherTest, ModeChangeOfAWatchedFolderTakesEffect) {
  fs::create_directories(dir / "sub");
  watch(dir.path(), WatchMode::non_recursive);
  watch(dir.path(), WatchMode::recursive);
  write_text(dir / "sub" / "a.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "sub" / "a.txt")));
  watch(dir.path(), WatchMode::non_recursive);
  write_text(dir / "sub" / "b.txt", "x");
  barrier(dir / "barrier");
  EXPECT_FALSE(got->any(names(dir / "sub" / "b.txt")));
}

// Links are reported as entries, both the one present at watch time and the one made later, but
// their targets are never watched through them.
TEST_F(InotifyWatcherTest, SymbolicLinkToFolderIsNotFollowed) {
  fs::create_directories(outside / "inner");
  fs::create_directory_symlink(outside.path(), dir / "link");
  watch(dir.path());
  fs::create_directory_symlink(outside.path(), dir / "later-link");
  EXPECT_TRUE(got->wait_for(names_kind(dir / "later-link", WatchEventKind::create)));
  write_text(outside / "f.txt", "x");
  write_text(outside / "inner" / "g.txt", "x");
  barrier(dir / "barrier");
  EXPECT_FALSE(got->any(names_within(dir / "link")));
  // Paths through the later link are checked per entry, because an event naming the link itself is
  // expected.
  EXPECT_FALSE(got->any(names_within(dir / "later-link" / "f.txt")));
  EXPECT_FALSE(got->any(names_within(dir / "later-link" / "inner")));
  EXPECT_FALSE(got->any(names_within(outside.path())));
}

// A link inside a moved-in folder is reported as created but not followed while the folder's
// contents are walked.
TEST_F(InotifyWatcherTest, FolderMovedInWithALinkInsideDoesNotFollowIt) {
  fs::create_directories(outside / "pack");
  fs::create_directories(outside / "target" / "inner");
  write_text(outside / "target" / "inner" / "t.txt", "x");
  fs::create_directory_symlink(outside / "target", outside / "pack" / "link");
  watch(dir.path());
  fs::rename(outside / "pack", dir / "pack");
  EXPECT_TRUE(got->wait_for(names_kind(dir / "pack" / "link", WatchEventKind::create)));
  write_text(outside / "target" / "inner" / "u.txt", "x");
  barrier(dir / "barrier");
  EXPECT_FALSE(got->any(names_within(dir / "pack" / "link" / "inner")));
}

// Error messages are the fixed text followed by " about [" and the quoted paths; mentions()
// matches the text without the paths.
TEST_F(InotifyWatcherTest, MissingPathIsNoPathFound) {
  fs::path missing = dir / "nope";
  Status s = watcher->watch(missing, WatchMode::recursive);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "No path was found. about [\"" + missing.string() + "\"]");
  EXPECT_TRUE(s.error().mentions("No path was found."));
  // A failed watch leaves nothing behind: the path can be watched once made.
  fs::create_directory(missing);
  watch(missing);
  write_text(missing / "a.txt", "x");
  EXPECT_TRUE(got->wait_for(names(missing / "a.txt")));
}

// A FIFO is rejected before any watch is set up, with its path in the message.
TEST_F(InotifyWatcherTest, FifoIsNeitherFileNorDirectory) {
  fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Status s = watcher->watch(fifo, WatchMode::non_recursive);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Input watch path is neither a file nor a directory. about [\"" +
                                     fifo.string() + "\"]");
}

// A regular file may be watched on its own: its events carry its own path.
TEST_F(InotifyWatcherTest, RegularFileCanBeWatchedOnItsOwn) {
  write_text(dir / "doc.md", "one");
  write_text(dir / "other.md", "one");
  watch(dir / "doc.md", WatchMode::non_recursive);
  write_text(dir / "other.md", "two");
  write_text(dir / "doc.md", "two");
  EXPECT_TRUE(got->wait_for(names_kind(dir / "doc.md", WatchEventKind::modify)));
  EXPECT_FALSE(got->any(names(dir / "other.md")));
  // Recursive means the same for a file.
  write_text(dir / "third.md", "one");
  watch(dir / "third.md", WatchMode::recursive);
  write_text(dir / "third.md", "two");
  EXPECT_TRUE(got->wait_for(names_kind(dir / "third.md", WatchEventKind::modify)));
}

// Walks /proc/self/fd and checks every descriptor whose link target names inotify or eventfd for
// the close-on-exec flag; at least two such descriptors are expected.
TEST(InotifyWatcher, DescriptorsAreCloseOnExec) {
  auto w = create_file_watcher([](WatchItem) {});
  ASSERT_TRUE(w) << w.error().render();
  int seen = 0;
  DIR* d = ::opendir("/proc/self/fd");
  ASSERT_NE(d, nullptr);
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    char target[256] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink does not add a terminator, so the zeroed buffer and the size less one keep target a
    // terminated string.
    if (::readlink(link.c_str(), target, sizeof target - 1) < 0) continue;
    std::string t(target);
    if (t.find("inotify") == std::string::npos && t.find("eventfd") == std::string::npos) continue;
    ++seen;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << t;
  }
  ::closedir(d);
  EXPECT_GE(seen, 2);
}

// /proc/self/task has one entry per thread of this process.
size_t thread_count() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

// The watcher must add exactly one thread, and dropping it must wait out a handler call in
// progress, end the thread and stop all later calls.
TEST(InotifyWatcher, DroppingTheWatcherJoinsItsThread) {
  TempDir dir;
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto inside = std::make_shared<std::atomic<bool>>(false);
  size_t threads_before = thread_count();
  auto w = create_file_watcher([calls, inside](WatchItem) {
    inside->store(true);
    // A slow handler: dropping must wait for it, not cut it off.
    std::this_thread::sleep_for(20ms);
    calls->fetch_add(1);
    inside->store(false);
  });
  ASSERT_TRUE(w) << w.error().render();
  std::unique_ptr<FileWatcher> watcher = std::move(*w);
  EXPECT_EQ(thread_count(), threads_before + 1);
  ASSERT_TRUE(watcher->watch(dir.path(), WatchMode::recursive));
  for (int i = 0; i < 20; ++i) write_text(dir / ("f" + std::to_string(i)), "x");
  // Twenty writes make sure the handler is busy, possibly mid-sleep, when the watcher is dropped.
  ASSERT_TRUE(test::eventually([&] { return calls->load() > 0; }, kDeadline));

  watcher.reset();
  EXPECT_FALSE(inside->load());
  EXPECT_EQ(thread_count(), threads_before);
  int after = calls->load();
  for (int i = 0; i < 5; ++i) write_text(dir / ("g" + std::to_string(i)), "x");
  // With no watcher left, nothing can mark the end of the quiet period, so this one waits in full.
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(calls->load(), after);
}

TEST(InotifyWatcher, DroppingAnIdleWatcherReturns) {
  TempDir dir;
  auto w = create_file_watcher([](WatchItem) {});
  ASSERT_TRUE(w) << w.error().render();
  ASSERT_TRUE((*w)->watch(dir.path(), WatchMode::recursive));
  w->reset();  // would hang if the thread were not woken
}

// A handler that stalls lets the kernel queue fill up; the overflow then
// arrives as the overflow signal, and folders made meanwhile are watched.
TEST(InotifyWatcher, QueueOverflowGivesOverflowSignalAndRewatchesFolders) {
  // If the limit cannot be read or parsed, limit stays 0 and the test is skipped.
  long limit = 0;
  try {
    limit = std::stol(tw::test::read_text("/proc/sys/fs/inotify/max_queued_events"));
  } catch (...) {
  }
  // A limit above 100000 would take too many files to overflow.
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "queue limit " << limit << " is impractical";

  TempDir dir;
  auto got = std::make_shared<Collector>();
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto entered = std::make_shared<std::atomic<bool>>(false);
  // The handler blocks until released, so the watcher's thread stops reading and the kernel queue
  // fills behind it.
  auto w = create_file_watcher([got, released, entered](WatchItem item) {
    entered->store(true);
    while (!released->load()) std::this_thread::sleep_for(5ms);
    got->push(std::move(item));
  });
  ASSERT_TRUE(w) << w.error().render();
  std::unique_ptr<FileWatcher> watcher = std::move(*w);
  ASSERT_TRUE(watcher->watch(dir.path(), WatchMode::recursive));
  write_text(dir / "first", "x");
  // Waiting until the handler is entered ensures the thread is stuck before the flood of files
  // starts.
  ASSERT_TRUE(test::eventually([&] { return entered->load(); }, kDeadline));

  // Each file gives at least a create and a close-after-write record; in the
  // watched folder itself, as no new folder is watched while the thread stalls.
  for (long i = 0; i < limit / 2 + 100; ++i) {
    // With at least two records per file, limit / 2 + 100 files give at least limit + 200 records;
    // for a limit of 16384 that is 8292 files and at least 16584 records, more than the queue
    // holds.
    int fd = ::open((dir / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // Made while the queue is full, so its create record may be lost; the watcher must still watch
  // it after the overflow.
  fs::create_directory(dir / "late");
  released->store(true);

  // The overflow arrives as an event of kind other with no paths.
  EXPECT_TRUE(got->wait_for(
      [](const WatchEvent& e) { return e.kind == WatchEventKind::other && e.paths.empty(); }));
  // This write proves the overflow led to a fresh walk that found "late".
  write_text(dir / "late" / "a.txt", "x");
  EXPECT_TRUE(got->wait_for(names(dir / "late" / "a.txt")));
  EXPECT_TRUE(got->errors().empty());
}

// An overflow mask wins over any other bit and drops the path.
TEST(InotifyWatcherEvents, OverflowIsOtherWithoutPaths) {
  auto e = inotify_event_for(IN_Q_OVERFLOW, {});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, WatchEventKind::other);
  EXPECT_TRUE(e->paths.empty());
  // Whatever else the mask holds.
  e = inotify_event_for(IN_Q_OVERFLOW | IN_CREATE, "/a/b");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, WatchEventKind::other);
  EXPECT_TRUE(e->paths.empty());
}

// Each case maps a mask to a kind and keeps the one given path; directory flags do not change the
// kind, and an open maps to other.
TEST(InotifyWatcherEvents, MasksMapToKinds) {
  const fs::path p = "/w/doc.md";
  struct Case {
    uint32_t mask;
    WatchEventKind kind;
  };
  const Case cases[] = {
      {IN_CREATE, WatchEventKind::create},      {IN_CREATE | IN_ISDIR, WatchEventKind::create},
      {IN_MOVED_TO, WatchEventKind::create},    {IN_MODIFY, WatchEventKind::modify},
      {IN_CLOSE_WRITE, WatchEventKind::modify}, {IN_ATTRIB, WatchEventKind::modify},
      {IN_DELETE, WatchEventKind::remove},      {IN_DELETE | IN_ISDIR, WatchEventKind::remove},
      {IN_MOVED_FROM, WatchEventKind::remove},  {IN_DELETE_SELF, WatchEventKind::remove},
      {IN_MOVE_SELF, WatchEventKind::remove},   {IN_ACCESS, WatchEventKind::access},
      {IN_OPEN, WatchEventKind::other},
  };
  for (const Case& c : cases) {
    auto e = inotify_event_for(c.mask, p);
    ASSERT_TRUE(e) << c.mask;
    EXPECT_EQ(e->kind, c.kind) << c.mask;
    ASSERT_EQ(e->paths.size(), 1u) << c.mask;
    EXPECT_EQ(e->paths[0], p);
  }
  // An ignored-watch record produces no event at all.
  EXPECT_FALSE(inotify_event_for(IN_IGNORED, p));
}

TEST(InotifyWatcherEvents, ErrorTextNamesPaths) {
  EXPECT_EQ(watch_error_text(kWatchLimit, {}), "OS file watch limit reached.");
  EXPECT_EQ(watch_error_text(kWatchNoPath, {"/a/b"}), "No path was found. about [\"/a/b\"]");
  EXPECT_EQ(watch_error_text(kWatchNoWatch, {"/a", "/b"}),
            "No watch was found. about [\"/a\", \"/b\"]");
  EXPECT_EQ(watch_error_text(kWatchNoPath, {"/a\"q\\"}),
            "No path was found. about [\"/a\\\"q\\\\\"]");
  EXPECT_EQ(kWatchNotFileOrDir, "Input watch path is neither a file nor a directory.");
  EXPECT_EQ(kWatchWakeup, "Failed to create wakeup semaphore.");
}

}  // namespace
}  // namespace tw::platform
