// Watching and unwatching folders, and the scan that registers and records
// what lies below them, with real files and a real Fossil vault.
#include "core/record/watch_folders.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/lists/hashcache.h"
#include "core/lists/registry.h"
#include "core/lists/watch_list.h"
#include "core/record/record.h"
#include "core/support/sha256.h"
#include "core/vault/vault_key.h"
#include "platform/unique_fd.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// A report with these counters, `refused` naming the files no counter holds.
WatchScanReport counted(uint64_t registered, uint64_t recorded, uint64_t unchanged,
                        std::vector<RecordFailure> refused = {}) {
  WatchScanReport r;
  r.registered = registered;
  r.recorded = recorded;
  r.unchanged = unchanged;
  r.refused = std::move(refused);
  return r;
}

class WatchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"a/b", "ab", "c"}) fs::create_directories(root_ / dir);
    write_text(root_ / "f.md", "x");
    fs::create_symlink(root_ / "a", root_ / "link-a");
    fs::create_directories(paths_.root);
  }

  void list(const std::vector<fs::path>& dirs) {
    WatchList l;
    for (const auto& d : dirs) l.push_back(d.string());
    ASSERT_TRUE(save_watch_list(paths_, l, test::held_lock(paths_.root)));
  }

  TempDir tmp_;
  const fs::path root_ = fs::canonical(tmp_.path());
  VaultPaths paths_ = vault_paths(root_ / "data");
};

TEST_F(WatchDirTest, SameFolderOrNestedWithAListedOne) {
  list({root_ / "a"});
  const std::string before = read_text(paths_.watch);
  struct Case {
    fs::path typed;
    std::optional<std::string> error;  // nothing: answers false
  };
  const std::string nested_a = "与已守望目录嵌套:" + (root_ / "a").string() + "(无须重复守望)";
  const Case cases[] = {
      {root_ / "a", std::nullopt},
      {root_ / "a/", std::nullopt},
      {root_ / "link-a", std::nullopt},
      {root_ / "c/../a", std::nullopt},
      {root_ / "a/b", nested_a},
      {root_ / "link-a/b", nested_a},
      {root_ / "f.md", "不是目录:" + (root_ / "f.md").string()},
      {root_ / "missing", "目录不存在:" + (root_ / "missing").string()},
  };
  for (const Case& c : cases) {
    auto r = watch_dir(paths_, c.typed);
    if (c.error) {
      ASSERT_FALSE(r) << c.typed;
      EXPECT_EQ(r.error().message(), *c.error);
    } else {
      ASSERT_TRUE(r) << c.typed << ": " << r.error().render();
      EXPECT_FALSE(*r) << c.typed;
    }
    EXPECT_EQ(read_text(paths_.watch), before) << c.typed;
  }
  // The missing folder carries the system's reason; the file does not.
  EXPECT_EQ(watch_dir(paths_, root_ / "missing").error().render(),
            "目录不存在:" + (root_ / "missing").string() + ": No such file or directory");
  EXPECT_EQ(watch_dir(paths_, root_ / "f.md").error().chain().size(), 1u);
}

TEST_F(WatchDirTest, ContainingFolderNamesTheListedOne) {
  list({root_ / "c", root_ / "a/b"});
  auto r = watch_dir(paths_, root_ / "a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "与已守望目录嵌套:" + (root_ / "a/b").string() + "(无须重复守望)");
}

TEST_F(WatchDirTest, AddsTheCanonicalFormAfterTheOthers) {
  // No watch.json yet: an empty list.
  ASSERT_EQ(*watch_dir(paths_, root_ / "a"), true);
  // ab is not inside a, though its name starts with it.
  ASSERT_EQ(*watch_dir(paths_, root_ / "link-a/../ab/"), true);
  EXPECT_EQ(*load_watch_list(paths_), (WatchList{(root_ / "a").string(), (root_ / "ab").string()}));
}

TEST_F(WatchDirTest, UnwatchRemovesOnlyTheAbsoluteForm) {
  list({root_ / "a", root_ / "c", root_ / "gone"});
  const std::string before = read_text(paths_.watch);
  EXPECT_EQ(*unwatch_dir(paths_, root_ / "ab"), false);
  EXPECT_EQ(*unwatch_dir(paths_, root_ / "a/b"), false);
  EXPECT_EQ(read_text(paths_.watch), before);
  // A folder that no longer exists is still found by its lexical form.
  EXPECT_EQ(*unwatch_dir(paths_, root_ / "x/../gone"), true);
  EXPECT_EQ(*unwatch_dir(paths_, root_ / "link-a"), true);
  EXPECT_EQ(*load_watch_list(paths_), WatchList{(root_ / "c").string()});
}

// A watch list that exists but cannot be opened is not an empty one: adding
// or removing a folder fails naming it, and the list is not replaced.
TEST_F(WatchDirTest, AListThatCannotBeOpenedIsNeverReplaced) {
  fs::create_symlink("watch.json", paths_.watch);
  const std::string message = "读 watch.json 失败:" + paths_.watch.string();
  auto added = watch_dir(paths_, root_ / "c");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), message);
  auto removed = unwatch_dir(paths_, root_ / "c");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), message);
  auto scanned = scan_watched_dirs(paths_);
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().message(), message);
  EXPECT_TRUE(fs::is_symlink(paths_.watch));
}

TEST_F(WatchDirTest, UnwatchWithoutAListCreatesNothing) {
  EXPECT_EQ(*unwatch_dir(paths_, root_ / "a"), false);
  EXPECT_FALSE(fs::exists(paths_.watch));
}

class WatchScanTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    notes_ = fs::canonical(sb_.root()) / "notes";
  }
  fs::path notes_;
};

TEST_F(WatchScanTest, RegistersAndRecordsNewFilesOnce) {
  write_text(notes_ / "a.md", "alpha\n");
  write_text(notes_ / "sub/b.txt", "beta\n");
  write_text(notes_ / "pic.png", "png");
  write_text(notes_ / "node_modules/dep.md", "ignored by the template\n");
  // Recorded before, but not registered: its baseline is unchanged.
  write_text(notes_ / "pre.md", "pre\n");
  ASSERT_TRUE(record_file(paths_, notes_ / "pre.md", "manual", std::nullopt));
  // Names that cannot become a key (a backslash, bytes that are not UTF-8)
  // are refused before registration, counted nowhere and named apart.
  write_text(notes_ / "back\\slash.md", "x\n");
  write_text(notes_ / "bad\xFF.md", "x\n");
  // Already registered in any form: skipped.
  write_text(notes_ / "known.md", "k\n");
  ASSERT_TRUE(save_registry(paths_, {RegEntry::plain((notes_ / "known.md").string())},
                            test::held_lock(paths_.root)));
  ASSERT_TRUE(save_watch_list(paths_, {notes_.string()}, test::held_lock(paths_.root)));

  auto report = scan_watched_dirs(paths_);
  ASSERT_TRUE(report) << report.error().render();
  const std::string backslash = (notes_ / "back\\slash.md").string();
  const std::string bad = (notes_ / "bad\xFF.md").string();
  const std::string lossy = (notes_ / "bad\uFFFD.md").string();
  // The path as its bytes, for a terminal to show them; the reason as text.
  WatchScanReport refused;
  refused.refused = {{backslash, "无法映射路径:" + backslash}, {bad, "无法映射路径:" + lossy}};
  WatchScanReport expected_report = refused;
  expected_report.registered = 3;
  expected_report.recorded = 2;
  expected_report.unchanged = 1;
  EXPECT_EQ(*report, expected_report);
  std::vector<RegEntry> expected = {RegEntry::plain((notes_ / "known.md").string())};
  for (const char* name : {"a.md", "pre.md", "sub/b.txt"}) {
    expected.push_back(RegEntry::full((notes_ / name).string()));
  }
  EXPECT_EQ(*load_registry(paths_), expected);

  // Nothing new the second time; what cannot be taken is named again.
  const std::string registry = read_text(paths_.registry);
  EXPECT_EQ(*scan_watched_dirs(paths_), refused);
  EXPECT_EQ(read_text(paths_.registry), registry);
}

// A file whose path is longer than the system takes cannot be opened or
// recorded, and a folder that long cannot be read: both are named at every
// scan, never registered (a registered one would pass for deleted) nor
// counted.
TEST_F(WatchScanTest, PathsTooLongForTheSystemAreNamedApart) {
  fs::path deep = notes_;
  while (deep.native().size() < 3900) {
    deep /= std::string(std::min<size_t>(200, 3900 - deep.native().size()), 'd');
  }
  write_text(deep / "ok.md", "ok\n");
  const std::string long_name(PATH_MAX - deep.native().size(), 'f');
  const fs::path too_long = deep / (long_name + ".md");
  const platform::UniqueFd folder(::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  ASSERT_TRUE(platform::UniqueFd(
      ::openat(folder.get(), (long_name + ".md").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)));
  ASSERT_TRUE(save_watch_list(paths_, {notes_.string()}, test::held_lock(paths_.root)));

  auto report = scan_watched_dirs(paths_);
  const std::string why = fmt::format("路径长度超过系统上限({} 字节),无法记录", PATH_MAX);
  const std::vector<RecordFailure> refused = {{too_long.string(), why}};
  EXPECT_EQ(*report, counted(1, 1, 0, refused));
  EXPECT_EQ(*load_registry(paths_),
            (std::vector<RegEntry>{RegEntry::full((deep / "ok.md").string())}));
  EXPECT_EQ(*scan_watched_dirs(paths_), counted(0, 0, 0, refused));
  // A path this long cannot be removed by name.
  ::unlinkat(folder.get(), (long_name + ".md").c_str(), 0);
}

// A name Fossil refuses is stored under an escaped name, which must fit in
// one file name: one that cannot is named apart at every scan, never
// registered nor counted.
TEST_F(WatchScanTest, ANameWhoseEscapedFormIsTooLongIsNamedApart) {
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\U0001F600";
  const fs::path file = notes_ / (emoji + ".md");
  write_text(file, "x\n");
  write_text(notes_ / "ok.md", "ok\n");
  ASSERT_TRUE(save_watch_list(paths_, {notes_.string()}, test::held_lock(paths_.root)));
  const std::string why =
      "路径含 fossil 不支持的字符,转义后超过 255 字节,无法记录:" + file.string();
  WatchScanReport expected = counted(1, 1, 0);
  expected.refused = {{file.string(), why}};
  EXPECT_EQ(*scan_watched_dirs(paths_), expected);
  expected = WatchScanReport{};
  expected.refused = {{file.string(), why}};
  EXPECT_EQ(*scan_watched_dirs(paths_), expected);
  EXPECT_EQ(load_registry(paths_)->size(), 1u);
}

TEST_F(WatchScanTest, AFolderHoldingTheDataFolderNeverRegistersItsFiles) {
  // The data folder sits inside the watched folder, as ~/.tarnwick in ~.
  const fs::path home = fs::canonical(sb_.root());
  write_text(home / "notes" / "a.md", "alpha\n");
  ASSERT_TRUE(*watch_dir(paths_, home));
  auto first = scan_watched_dirs(paths_);
  ASSERT_TRUE(first) << first.error().render();
  EXPECT_EQ(*first, counted(1, 1, 0));
  EXPECT_EQ(*load_registry(paths_),
            (std::vector<RegEntry>{RegEntry::full((home / "notes" / "a.md").string())}));
  // Recording wrote lists, a log and a shadow copy in there: still nothing new.
  EXPECT_EQ(*scan_watched_dirs(paths_), WatchScanReport{});

  // Reached through a link, the watched folder still leaves it alone.
  // Beside the sandbox, so removed by hand, however the test ends.
  struct LinkBeside {
    fs::path path;
    ~LinkBeside() { fs::remove(path); }
  } link{home.parent_path() / (home.filename().string() + "-link")};
  fs::create_directory_symlink(home, link.path);
  ASSERT_TRUE(save_watch_list(paths_, {link.path.string()}, test::held_lock(paths_.root)));
  auto linked = scan_watched_dirs(paths_);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->registered, 1u);  // notes/a.md under its linked name, nothing else
}

TEST_F(WatchScanTest, TheDataFolderAndWhatLiesInItCannotBeWatched) {
  const fs::path data = fs::canonical(paths_.root);
  const std::string before = read_text(paths_.watch);
  for (const fs::path& p : {data, data / "checkout"}) {
    auto r = watch_dir(paths_, p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message(),
              "拒绝守望数据目录内的路径:" + p.string() + "(数据目录 " + data.string() + ")");
  }
  EXPECT_EQ(read_text(paths_.watch), before);
}

// The baselines of new files write the hash cache once, after the last file;
// a batch that runs long also whenever a change has waited the interval,
// every write holding each entry recorded before it.
TEST_F(WatchScanTest, TheCacheIsWrittenOnceAtTheEndAndAtIntervalsOfALongBatch) {
  using namespace std::chrono_literals;
  constexpr size_t kFiles = 9;
  struct Case {
    const char* folder;
    MonoDuration per_file;  // the clock's step before each file
    size_t fewest_writes;
    size_t most_writes;
  };
  const Case cases[] = {{"quick", 0s, 1, 1}, {"long", 1s, 2, kFiles / 3 + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = notes_ / c.folder;
    for (size_t i = 0; i < kFiles; ++i) {
      write_text(folder / fmt::format("n{}.md", i), fmt::format("{} {}\n", c.folder, i));
    }
    ASSERT_TRUE(save_watch_list(paths_, {folder.string()}, test::held_lock(paths_.root)));
    MonoTime clock{};
    // The batch's own entries in each write, in the order written.
    std::vector<size_t> written;
    const std::string prefix = *vault_key(paths_, folder) + "/";
    BatchWrites writes{3s, [&] { return clock; },
                       [&](const VaultPaths& p, const HashCache& cache, const VaultLock& lock) {
                         written.push_back(std::count_if(cache.begin(), cache.end(), [&](auto& e) {
                           return e.first.starts_with(prefix);
                         }));
                         return save_hashcache(p, cache, lock);
                       }};
    Recorder recorder(paths_, RecorderUse::batch, writes);
    auto report = scan_watched_dirs(paths_, recorder, [&](uint64_t done, uint64_t total) {
      if (done < total) clock += c.per_file;
    });
    ASSERT_TRUE(report) << report.error().render();
    EXPECT_EQ(report->recorded, kFiles);
    EXPECT_GE(written.size(), c.fewest_writes);
    EXPECT_LE(written.size(), c.most_writes);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    EXPECT_EQ(written.back(), kFiles);
    const HashCache cache = *load_hashcache(paths_);
    for (size_t i = 0; i < kFiles; ++i) {
      const fs::path file = folder / fmt::format("n{}.md", i);
      EXPECT_EQ(cache.at(*vault_key(paths_, file)).head_hash, sha256_hex(read_text(file)));
    }
  }
}

TEST_F(WatchScanTest, NoListOrAnEmptyOneDoesNothing) {
  fs::remove(paths_.watch);
  fs::remove(paths_.registry);
  EXPECT_EQ(*scan_watched_dirs(paths_), WatchScanReport{});
  EXPECT_FALSE(fs::exists(paths_.watch));
  EXPECT_FALSE(fs::exists(paths_.registry));

  write_text(paths_.watch, "{");
  EXPECT_FALSE(scan_watched_dirs(paths_));
}

// Documents an interrupted scan registered but never reached: a scan that
// finishes baselines records each once and counts it apart from the files it
// newly registers; one that does not leaves them to the scan of registered
// files.
TEST_F(WatchScanTest, AScanFinishingBaselinesRecordsRegisteredDocumentsWithoutAVersion) {
  write_text(notes_ / "left.md", "left\n");
  write_text(notes_ / "stored.md", "stored\n");
  write_text(notes_ / "new.md", "new\n");
  ASSERT_TRUE(record_file(paths_, notes_ / "stored.md", "manual", std::nullopt));
  // As a killed batch leaves it: left.md and gone.md registered without a
  // version, stored.md with its version but without its hash-cache entry.
  std::vector<RegEntry> registered;
  for (const char* name : {"left.md", "gone.md", "stored.md"}) {
    registered.push_back(RegEntry::full((notes_ / name).string()));
  }
  ASSERT_TRUE(save_registry(paths_, registered, test::held_lock(paths_.root)));
  ASSERT_TRUE(save_hashcache(paths_, {}, test::held_lock(paths_.root)));
  ASSERT_TRUE(save_watch_list(paths_, {notes_.string()}, test::held_lock(paths_.root)));

  // Not asked to finish: only the new file.
  Recorder plain(paths_, RecorderUse::batch);
  EXPECT_EQ(*scan_watched_dirs(paths_, plain, {}), counted(1, 1, 0));
  // Asked to: left.md too; gone.md is not on disk, stored.md has its version.
  write_text(notes_ / "newer.md", "newer\n");
  Recorder finishing(paths_, RecorderUse::batch);
  auto finished = scan_watched_dirs(paths_, finishing, {}, Baselines::finish);
  ASSERT_TRUE(finished) << finished.error().render();
  WatchScanReport expected = counted(1, 1, 0);
  expected.finished.recorded = 1;
  EXPECT_EQ(*finished, expected);
  EXPECT_EQ(finished->registered, finished->recorded + finished->unchanged + finished->errors);
  EXPECT_EQ(*scan_watched_dirs(paths_, finishing, {}, Baselines::finish), WatchScanReport{});
  EXPECT_EQ(load_hashcache(paths_)->count(*vault_key(paths_, notes_ / "left.md")), 1u);
  EXPECT_EQ(load_hashcache(paths_)->count(*vault_key(paths_, notes_ / "stored.md")), 0u);
}

// A hash cache that cannot be written at the end (a full disk): the report
// keeps its counts and says why it is incomplete.
TEST_F(WatchScanTest, ACacheThatCannotBeWrittenLeavesTheCountsAndSaysWhy) {
  for (const char* name : {"a.md", "b.md"}) write_text(notes_ / name, name);
  ASSERT_TRUE(save_watch_list(paths_, {notes_.string()}, test::held_lock(paths_.root)));
  BatchWrites full;
  full.save = [](const VaultPaths&, const HashCache&, const VaultLock&) -> Status {
    return Error("No space left on device").context("写 hashcache 失败");
  };
  Recorder recorder(paths_, RecorderUse::batch, full);
  auto report = scan_watched_dirs(paths_, recorder, {});
  ASSERT_TRUE(report) << report.error().render();
  WatchScanReport expected = counted(2, 2, 0);
  expected.incomplete = "写 hashcache 失败: No space left on device";
  EXPECT_EQ(*report, expected);
}

}  // namespace
}  // namespace tw
