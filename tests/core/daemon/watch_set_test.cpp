// The daemon's view of the lists and the watches it keeps, with real files
// and a watcher that only records what it is asked to do.
#include "core/daemon/watch_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/lists/registry.h"
#include "core/lists/watch_list.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace tw {
namespace {

using platform::WatchMode;
using test::read_text;
using test::write_text;
using Calls = std::vector<std::string>;

// Records every call as "watch PATH r|n" or "unwatch PATH"; paths in
// `failing` refuse their watch.
class RecordingWatcher : public platform::FileWatcher {
 public:
  // Records the request, then refuses it for paths in `failing` with the message the log test
  // expects.
  Status watch(const fs::path& path, WatchMode mode) override {
    calls.push_back("watch " + path.string() + (mode == WatchMode::recursive ? " r" : " n"));
    if (failing.count(path.string()))
      return Error("No path was found. about [" + path.string() + "]");
    return ok();
  }
  void unwatch(const fs::path& path) override { calls.push_back("unwatch " + path.string()); }
  void exclude(const fs::path& path) override { calls.push_back("exclude " + path.string()); }

  // Returns and clears the calls, so each check sees only what the last step asked for.
  Calls take() { return std::exchange(calls, {}); }

  Calls calls;
  std::set<std::string> failing;
};

class WatchSetTest : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(paths_.root); }

  fs::path dir(const std::string& name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }
  fs::path doc(const std::string& name) {
    write_text(root_ / name, "text\n");
    return root_ / name;
  }
  void folders(const std::vector<fs::path>& list) {
    WatchList l;
    for (const fs::path& p : list) l.push_back(p.string());
    // Saving a list needs the data folder's lock held, so the test takes one for each save.
    ASSERT_TRUE(save_watch_list(paths_, l, test::held_lock(paths_.root)));
  }
  void registry(const std::vector<RegEntry>& entries) {
    ASSERT_TRUE(save_registry(paths_, entries, test::held_lock(paths_.root)));
  }
  Status rebuild() {
    // watched_ carries the watches in force from one rebuild to the next. That is how a second
    // rebuild can ask for nothing, and how it can unwatch what is no longer wanted. Log messages
    // are collected in log_.
    return rebuild_watches(paths_, watcher_, watched_,
                           [this](std::string_view m) { log_.emplace_back(m); });
  }
  static std::string w(const fs::path& p, char mode) { return "watch " + p.string() + " " + mode; }

  test::TempDir tmp_;
  // Resolved so the paths the code derives match these ones exactly; same_path compares name by
  // name with no resolving.
  const fs::path root_ = fs::canonical(tmp_.path());
  VaultPaths paths_ = vault_paths(root_ / "data");
  RecordingWatcher watcher_;
  std::vector<Watch> watched_;
  std::vector<std::string> log_;
};

TEST_F(WatchSetTest, StampsNoticeSizeAndTimeButNotARewriteThatKeepsBoth) {
  // A missing file stamps as the default value, with exists false.
  EXPECT_EQ(list_stamp(paths_.registry), ListStamp{});
  registry({RegEntry::plain("/a/x.md")});
  const ListStamp first = list_stamp(paths_.registry);
  EXPECT_TRUE(first.exists);
  EXPECT_NE(first, ListStamp{});

  const auto info = *platform::file_info(paths_.registry);
  // The new entry has the same length, so the file size stays the same. Restoring the old mtime
  // then makes this rewrite invisible to the stamp.
  registry({RegEntry::plain("/a/y.md")});  // same size
  ASSERT_TRUE(platform::set_mtime(paths_.registry, info.mtime_s, info.mtime_ns));
  EXPECT_EQ(list_stamp(paths_.registry), first);

  // An mtime 5 s earlier is enough for the stamp to differ.
  ASSERT_TRUE(platform::set_mtime(paths_.registry, info.mtime_s - 5, info.mtime_ns));
  EXPECT_NE(list_stamp(paths_.registry), first);
}

TEST_F(WatchSetTest, LoadsLiveEntriesFoldersAndIgnoreNames) {
  RegEntry gone = RegEntry::full("/a/gone.md");
  gone.deleted = true;
  // The deleted entry is dropped, and the duplicate x.md collapses into one member of the set.
  registry(
      {RegEntry::plain("/a/x.md"), RegEntry::full("/a/y.md"), gone, RegEntry::plain("/a/x.md")});
  folders({"/w1", "/w2"});
  write_text(paths_.config, "[watch]\nignore = [\"Build/\"]\n");

  const WatchSet set = load_watch_set(paths_);
  EXPECT_EQ(set.registered, (std::unordered_set<std::string>{"/a/x.md", "/a/y.md"}));
  EXPECT_EQ(set.folders, (std::vector<std::string>{"/w1", "/w2"}));
  // The ignore name "Build/" is stored lower-cased and without its trailing slash.
  EXPECT_EQ(set.ignore, (IgnoreSet{"build"}));
  EXPECT_EQ(set.registry_stamp, list_stamp(paths_.registry));
  EXPECT_EQ(set.watch_stamp, list_stamp(paths_.watch));
}

TEST_F(WatchSetTest, BrokenListsGiveEmptyParts) {
  write_text(paths_.registry, "{");
  write_text(paths_.watch, "[1]");
  const WatchSet set = load_watch_set(paths_);
  EXPECT_TRUE(set.registered.empty());
  EXPECT_TRUE(set.folders.empty());
  // Unreadable lists give empty parts, but the registry stamp still records that the file exists.
  EXPECT_TRUE(set.registry_stamp.exists);
}

TEST_F(WatchSetTest, RefreshReloadsOnlyWhenAStampDiffers) {
  registry({RegEntry::plain("/a/x.md")});
  WatchSet set = load_watch_set(paths_);
  const auto info = *platform::file_info(paths_.registry);

  registry({RegEntry::plain("/a/y.md")});
  ASSERT_TRUE(platform::set_mtime(paths_.registry, info.mtime_s, info.mtime_ns));
  // The stamp did not change, so nothing is reloaded and the stale x.md stays.
  refresh_watch_set(set, paths_);
  EXPECT_EQ(set.registered, (std::unordered_set<std::string>{"/a/x.md"}));

  registry({RegEntry::plain("/a/zz.md")});
  // A longer name changes the size, so this save is noticed and reloaded.
  refresh_watch_set(set, paths_);
  EXPECT_EQ(set.registered, (std::unordered_set<std::string>{"/a/zz.md"}));

  folders({"/w"});
  refresh_watch_set(set, paths_);
  EXPECT_EQ(set.folders, (std::vector<std::string>{"/w"}));
}

TEST_F(WatchSetTest, PathsCompareNameByNameAndExactly) {
  // Trailing and doubled slashes are ignored. Case, relative versus absolute, and extra trailing
  // names all make paths differ.
  EXPECT_TRUE(same_path("/a/b", "/a/b/"));
  EXPECT_TRUE(same_path("/a//b", "/a/b"));
  EXPECT_FALSE(same_path("/a/B", "/a/b"));
  EXPECT_FALSE(same_path("a/b", "/a/b"));
  EXPECT_FALSE(same_path("/a/b/c", "/a/b"));
}

TEST_F(WatchSetTest, AMissingFolderGetsNoWatchUntilItExists) {
  const fs::path later = root_ / "later";
  folders({later});
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(watcher_.take(), Calls{});
  EXPECT_TRUE(watched_.empty());
  // A folder that does not exist maps to nullopt and gets no watch. It is picked up by a later
  // rebuild once it exists.
  EXPECT_EQ(watchable_folders({later.string()}), (std::vector<std::optional<fs::path>>{{}}));

  dir("later");
  EXPECT_EQ(watchable_folders({later.string()}), (std::vector<std::optional<fs::path>>{later}));
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(watcher_.take(), Calls{w(later, 'r')});
  EXPECT_TRUE(log_.empty());
}

TEST_F(WatchSetTest, DocumentsOutsideWatchedFoldersShareOneWatchOfTheirFolder) {
  const fs::path notes = dir("notes");
  const fs::path watched = dir("watched");
  registry({RegEntry::plain(doc("notes/a.md").string()), RegEntry::full(doc("notes/b.md").string()),
            RegEntry::plain(doc("watched/c.md").string()),
            RegEntry::plain((root_ / "nowhere/d.md").string())});
  // The folder is listed twice, once with a trailing slash, yet it gets one watch.
  folders({watched, watched / ""});
  ASSERT_TRUE(rebuild());
  // c.md lies under a recursively watched folder and needs no own watch. d.md's folder does not
  // exist. a.md and b.md share one non-recursive watch of notes.
  EXPECT_EQ(watcher_.take(), (Calls{w(watched, 'r'), w(notes, 'n')}));
  EXPECT_EQ(watched_, (std::vector<Watch>{{watched, WatchMode::recursive},
                                          {notes, WatchMode::non_recursive}}));

  // Nothing changed: nothing is asked of the watcher.
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(watcher_.take(), Calls{});
}

TEST_F(WatchSetTest, AFolderThatBecomesWatchedChangesItsMode) {
  const fs::path notes = dir("notes");
  registry({RegEntry::plain(doc("notes/a.md").string())});
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(watcher_.take(), Calls{w(notes, 'n')});

  folders({notes});
  ASSERT_TRUE(rebuild());
  // A mode change is done as unwatch followed by watch of the same folder.
  EXPECT_EQ(watcher_.take(), (Calls{"unwatch " + notes.string(), w(notes, 'r')}));

  folders({});
  registry({});
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(watcher_.take(), Calls{"unwatch " + notes.string()});
  EXPECT_TRUE(watched_.empty());
}

TEST_F(WatchSetTest, AFailedWatchIsLoggedAndCountsAsInForce) {
  const fs::path a = dir("a");
  watcher_.failing.insert(a.string());
  folders({a});
  ASSERT_TRUE(rebuild());
  // The refused watch is logged with the watcher's message. It is still kept in watched_, so the
  // next rebuild does not retry it.
  EXPECT_EQ(log_,
            (std::vector<std::string>{"监听 " + a.string() + " 失败: No path was found. about [" +
                                      a.string() + "]"}));
  EXPECT_EQ(watched_, (std::vector<Watch>{{a, WatchMode::recursive}}));
  watcher_.take();
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(watcher_.take(), Calls{});
}

TEST_F(WatchSetTest, ABrokenListFailsBeforeAnyWatchChanges) {
  const fs::path a = dir("a");
  folders({a});
  ASSERT_TRUE(rebuild());
  watcher_.take();

  write_text(paths_.registry, "{");
  Status broken = rebuild();
  ASSERT_FALSE(broken);
  // A corrupt registry or watch list fails the rebuild before any watch is touched, and watched_
  // keeps its old contents.
  EXPECT_EQ(broken.error().message(), "registry.json 损坏");
  write_text(paths_.registry, "[]");
  write_text(paths_.watch, "{");
  broken = rebuild();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "watch.json 损坏(可删除后重执行 watch 修复)");
  EXPECT_EQ(watcher_.take(), Calls{});
  EXPECT_EQ(watched_, (std::vector<Watch>{{a, WatchMode::recursive}}));
}

}  // namespace
}  // namespace tw
