// One entry of the hash cache found and changed in place, against the
// whole-cache reader and writer: the splice's reading directly, its writes as
// the store makes them for one recording.
#include "core/lists/hashcache_splice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "core/lists/hashcache.h"
#include "core/lists/hashcache_layout.h"
#include "platform/unique_fd.h"
#include "support/test_support.h"

namespace tw {
namespace {

FileStat stat(uint64_t size) {
  FileStat st;
  st.size = size;
  st.mtime_s = 1700000000 + size;
  st.mtime_ns = 100;
  st.sha256 = std::string(64, 'a');
  st.head_hash = std::string(64, 'b');
  return st;
}

// How many names the file open as `fd` still has: none once it was replaced.
nlink_t names_of(int fd) {
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  return st.st_nlink;
}

// Whether a recording looked its entry up before taking the lock, as it does
// when it may take the shortcut of an unchanged file.
enum class Early { no, looked_up };

class HashCacheSpliceTest : public testing::Test {
 protected:
  // The file checked whole in one pass.
  std::optional<HashCacheSplice> open(const std::string& key) {
    auto splice = HashCacheSplice::open_checked(paths_.hashcache, key);
    EXPECT_TRUE(splice) << splice.error().render();
    return splice ? std::move(*splice) : std::nullopt;
  }
  // The file trusted as our writer left it.
  std::optional<HashCacheSplice> open_as_written(const std::string& key) {
    auto splice = HashCacheSplice::open_as_written(paths_.hashcache, key);
    EXPECT_TRUE(splice) << splice.error().render();
    return splice ? std::move(*splice) : std::nullopt;
  }
  // One recording's write of the entry of `key`: read under the lock, then
  // put.
  Status put(const std::string& key, const FileStat& stat, Early early = Early::no) {
    HashCacheStore one(paths_, HashCacheUse::single);
    if (early == Early::looked_up) (void)one.look_up(key);
    auto entry = one.entry(key, test::held_lock(paths_.root));
    if (!entry) return std::move(entry).error();
    return one.put(key, stat, test::held_lock(paths_.root));
  }
  HashCache load() {
    auto cache = load_hashcache(paths_);
    EXPECT_TRUE(cache) << cache.error().render();
    return cache ? *cache : HashCache{};
  }

  test::TempDir dir_;
  VaultPaths paths_ = vault_paths(dir_.path());
};

TEST_F(HashCacheSpliceTest, ReplacesOrAddsOneEntryAndLeavesTheOthersAsTheyWere) {
  HashCache cache;
  FileStat with_all = stat(2);
  with_all.last_commit_unix = 5;
  with_all.skipped = SkippedStat{std::string(64, 'c'), 6};
  cache["home/u/a.md"] = stat(1);
  cache["home/u/\"q\"\\t\x01.md"] = with_all;
  cache["home/u/z.md"] = stat(3);
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));

  for (const auto& [key, expected] : cache) {
    auto checked = open(key);
    ASSERT_TRUE(checked.has_value()) << key;
    EXPECT_EQ(checked->entry(), expected) << key;
    auto trusted = open_as_written(key);
    ASSERT_TRUE(trusted.has_value()) << key;
    EXPECT_EQ(trusted->entry(), expected) << key;
  }
  EXPECT_EQ(open("home/u/new.md")->entry(), std::nullopt);
  // Replace the entry with the escapes, then add one.
  ASSERT_TRUE(put("home/u/\"q\"\\t\x01.md", stat(9)));
  cache["home/u/\"q\"\\t\x01.md"] = stat(9);
  EXPECT_EQ(load(), cache);
  ASSERT_TRUE(put("home/u/new.md", stat(10)));
  cache["home/u/new.md"] = stat(10);
  EXPECT_EQ(load(), cache);
  // What it wrote it reads again the same way.
  EXPECT_EQ(open("home/u/new.md")->entry(), stat(10));
  EXPECT_EQ(open_as_written("home/u/new.md")->entry(), stat(10));
}

TEST_F(HashCacheSpliceTest, AMissingOrEmptyCacheGetsItsFirstEntry) {
  for (const char* start : {"", "{}"}) {
    SCOPED_TRACE(start);
    std::filesystem::remove(paths_.hashcache);
    if (*start) test::write_text(paths_.hashcache, start);
    auto splice = open("k.md");
    ASSERT_TRUE(splice);
    EXPECT_EQ(splice->entry(), std::nullopt);
    ASSERT_TRUE(put("k.md", stat(1)));
    EXPECT_EQ(load(), (HashCache{{"k.md", stat(1)}}));
  }
}

TEST_F(HashCacheSpliceTest, AnythingButTheWritersLayoutIsLeftToTheWholeCacheReader) {
  HashCache cache = {{"a.md", stat(1)}, {"b.md", stat(2)}};
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  const std::string good = test::read_text(paths_.hashcache);
  const std::string entry_a = good.substr(2, good.find("\n  },") + 4 - 2);
  for (const std::string& text : {
           std::string(
               R"({"a.md":{"size":1,"mtime_s":2,"mtime_ns":3,"sha256":"s","head_hash":"h"}})"),
           good + "\n",                                // a line end after the brace
           "{\n" + entry_a + ",\n" + entry_a + "\n}",  // a repeated key
           std::string(good).replace(good.find("\"size\": 1"), 9, "\"size\": 01"),
           std::string(good).replace(good.find("a.md"), 4, "\\u0061.md"),  // another escape
           std::string(good).replace(good.find("a.md"), 1, "\xff"),        // not UTF-8
           good.substr(0, good.size() - 1),
       }) {
    test::write_text(paths_.hashcache, text);
    EXPECT_FALSE(open("a.md").has_value()) << text;
  }
}

// Another program truncating or rewriting the cache in place after the
// splice read it (during the commit) faults nothing: the change is seen,
// and the entry is put into the cache as it now is.
TEST_F(HashCacheSpliceTest, AFileRewrittenInPlaceAfterOpeningIsReadAnew) {
  HashCache cache;
  for (uint64_t i = 0; i < 2000; ++i) cache["home/u/" + std::to_string(i) + ".md"] = stat(i);
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  HashCacheStore one(paths_, HashCacheUse::single);
  ASSERT_EQ(*one.entry("home/u/7.md", test::held_lock(paths_.root)), stat(7));
  ASSERT_EQ(::truncate(paths_.hashcache.c_str(), 0), 0);
  test::write_text(paths_.hashcache, "{}");
  ASSERT_TRUE(one.put("home/u/7.md", stat(70000), test::held_lock(paths_.root)));
  EXPECT_EQ(load(), (HashCache{{"home/u/7.md", stat(70000)}}));

  // The same with a rewrite of the same length, which its time tells.
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  HashCacheStore again(paths_, HashCacheUse::single);
  ASSERT_EQ(*again.entry("home/u/8.md", test::held_lock(paths_.root)), stat(8));
  std::string other = test::read_text(paths_.hashcache);
  other.replace(other.find("home/u/9.md"), 11, "home/u/x.md");
  ::usleep(20000);
  {
    const platform::UniqueFd fd(::open(paths_.hashcache.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), other.data(), other.size()), static_cast<ssize_t>(other.size()));
  }
  ASSERT_TRUE(again.put("home/u/8.md", stat(80000), test::held_lock(paths_.root)));
  HashCache expected = cache;
  expected.erase("home/u/9.md");
  expected["home/u/x.md"] = stat(9);
  expected["home/u/8.md"] = stat(80000);
  EXPECT_EQ(load(), expected);
}

// A cache exactly as our writer left it (its noted size and time) is read at
// the entry alone; a change by anyone else, in place or as a new file, gets
// the whole check again, so a repeated key or a damaged entry is still left
// to the whole-cache reader that refuses it.
TEST_F(HashCacheSpliceTest, OnlyTheFileOurWriterLeftSkipsTheWholeCheck) {
  const HashCache cache = {{"a.md", stat(1)}, {"b.md", stat(2)}, {"c.md", stat(3)}};
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  const std::string good = test::read_text(paths_.hashcache);
  // Same length as the good text: only the time can tell them apart.
  std::string repeated = good;
  repeated.replace(repeated.find("\"c.md\""), 6, "\"a.md\"");
  std::string damaged = good;
  damaged.replace(damaged.find("\"size\": 3"), 9, "\"size\": x");

  struct stat written {};
  ASSERT_EQ(::stat(paths_.hashcache.c_str(), &written), 0);
  const auto rewrite_in_place = [&](const std::string& text, bool keep_time) {
    const platform::UniqueFd fd(::open(paths_.hashcache.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (keep_time) {
      const struct timespec times[2] = {written.st_atim, written.st_mtim};
      ASSERT_EQ(::futimens(fd.get(), times), 0);
    }
  };

  for (const std::string& text : {repeated, damaged}) {
    SCOPED_TRACE(text);
    // Put back with the size and time our writer noted: trusted, so the
    // other entries are not looked at.
    rewrite_in_place(text, /*keep_time=*/true);
    auto trusted = open_as_written("b.md");
    ASSERT_TRUE(trusted.has_value());
    EXPECT_EQ(trusted->entry(), stat(2));

    // Rewritten in place with its own time, however soon after.
    rewrite_in_place(text, /*keep_time=*/false);
    EXPECT_FALSE(open_as_written("b.md").has_value());
    EXPECT_FALSE(open("b.md").has_value());
    EXPECT_FALSE(load_hashcache(paths_));

    // A new file put in its place by another program carries no note.
    const std::filesystem::path other = dir_.path() / "other.json";
    test::write_text(other, text);
    std::filesystem::rename(other, paths_.hashcache);
    EXPECT_FALSE(open_as_written("b.md").has_value());
    EXPECT_FALSE(open("b.md").has_value());

    ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
    ASSERT_EQ(::stat(paths_.hashcache.c_str(), &written), 0);
  }
}

// What the splice writes it trusts again, and what it trusts it writes
// right: a new entry at the end, a changed one in its place.
TEST_F(HashCacheSpliceTest, ATrustedCacheTakesChangesLikeACheckedOne) {
  HashCache cache;
  for (uint64_t i = 0; i < 300; ++i) cache["home/u/" + std::to_string(i) + ".md"] = stat(i);
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  for (const std::string key : {"home/u/0.md", "home/u/150.md", "home/u/99.md", "home/u/new.md",
                                "home/u/new.md", "home/u/299.md"}) {
    auto splice = open_as_written(key);
    ASSERT_TRUE(splice.has_value()) << key;
    const auto known = cache.find(key);
    EXPECT_EQ(splice->entry(),
              known == cache.end() ? std::nullopt : std::optional<FileStat>(known->second));
    FileStat next = stat(1000 + cache.size());
    next.last_commit_unix = 7;
    ASSERT_TRUE(put(key, next, Early::looked_up));
    cache[key] = next;
    EXPECT_EQ(load(), cache) << key;
  }
}

// A single recording opens the cache before its lock and writes it after:
// only a file still the one opened, unchanged, is written as it was read;
// anything that happened in between is seen. A file not as our writer left
// it is not opened this way at all.
TEST_F(HashCacheSpliceTest, AnEntryReadBeforeTheLockIsWrittenOnlyFromTheSameFile) {
  const HashCache cache = {{"a.md", stat(1)}, {"b.md", stat(2)}};
  struct Case {
    const char* what;
    bool had_file;
    std::function<void()> meanwhile;
    bool current;
  };
  const auto rewrite_in_place = [&] {
    std::string text = test::read_text(paths_.hashcache);
    text.replace(text.find("\"a.md\""), 6, "\"x.md\"");
    ::usleep(20000);
    const int fd = ::open(paths_.hashcache.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  };
  const std::vector<Case> cases = {
      {"nothing", true, [] {}, true},
      {"another recording", true,
       [&] {
         HashCache other = cache;
         other["c.md"] = stat(3);
         ASSERT_TRUE(save_hashcache(paths_, other, test::held_lock(paths_.root)));
       },
       false},
      {"rewritten in place", true, rewrite_in_place, false},
      {"removed", true, [&] { std::filesystem::remove(paths_.hashcache); }, false},
      {"still none", false, [] {}, true},
      {"a first one written", false,
       [&] { ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root))); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(paths_.hashcache);
    if (c.had_file) {
      ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
    }
    auto early = open_as_written("b.md");
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->entry(), c.had_file ? std::optional(stat(2)) : std::nullopt);
    c.meanwhile();
    EXPECT_EQ(early->still_current(), c.current);
  }

  // Written from the file opened, the splice leaves what a whole write would.
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  HashCacheStore one(paths_, HashCacheUse::single);
  EXPECT_EQ(one.look_up("b.md"), stat(2));
  EXPECT_EQ(*one.entry("b.md", test::held_lock(paths_.root)), stat(2));
  ASSERT_TRUE(one.put("b.md", stat(20), test::held_lock(paths_.root)));
  EXPECT_EQ(load(), (HashCache{{"a.md", stat(1)}, {"b.md", stat(20)}}));

  // A file another program put there is not opened this way.
  const std::filesystem::path other = dir_.path() / "other.json";
  test::write_text(other, test::read_text(paths_.hashcache));
  std::filesystem::rename(other, paths_.hashcache);
  EXPECT_FALSE(open_as_written("b.md").has_value());
}

// The cache is searched in chunks of 64 KiB: an entry whose opening or body
// is cut by a chunk's end is found whole, and one near the end as well.
TEST_F(HashCacheSpliceTest, EntriesCutByTheReadersChunksAreFoundWhole) {
  constexpr size_t kChunk = 64 * 1024;
  // Keys of one length, shifted a byte at a time until an entry's opening
  // straddles a chunk's end.
  for (size_t pad = 0; pad < 400; ++pad) {
    HashCache cache;
    for (uint64_t i = 0; i < 700; ++i) {
      cache["home/u/" + std::string(pad, 'p') + std::to_string(1000 + i) + ".md"] = stat(i);
    }
    ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
    const std::string text = test::read_text(paths_.hashcache);
    std::vector<std::string> cut;
    for (const auto& [key, st] : cache) {
      const std::string head = hashcache_entry_head(key);
      const size_t at = text.find(head);
      ASSERT_NE(at, std::string::npos);
      if (at / kChunk != (at + head.size() - 1) / kChunk) cut.push_back(key);
    }
    if (cut.empty()) continue;
    cut.push_back(cache.rbegin()->first);
    for (const std::string& key : cut) {
      auto splice = open_as_written(key);
      ASSERT_TRUE(splice) << key;
      EXPECT_EQ(splice->entry(), cache.at(key)) << key;
      ASSERT_TRUE(put(key, stat(9), Early::looked_up));
      cache[key] = stat(9);
      EXPECT_EQ(load(), cache) << key;
    }
    return;
  }
  FAIL() << "no entry's opening straddles a chunk's end";
}

// Only a missing cache is an empty one: a cache that cannot be opened fails
// the splice, naming the file, and nothing is written over it.
TEST_F(HashCacheSpliceTest, ACacheThatCannotBeOpenedIsAnError) {
  std::filesystem::create_symlink("hashcache.json", paths_.hashcache);
  Status put_one = put("k.md", stat(1));
  ASSERT_FALSE(put_one);
  EXPECT_EQ(put_one.error().message(), "读 hashcache.json 失败:" + paths_.hashcache.string());
  EXPECT_TRUE(std::filesystem::is_symlink(paths_.hashcache));
}

// An entry replaced by one of the same shape (only digits differ) is written
// where it stands, with no new file; any other change makes a new file. Both
// leave exactly what the whole-cache writer would, noted as our writer's.
TEST_F(HashCacheSpliceTest, AnEntryOfTheSameShapeIsWrittenWhereItStands) {
  FileStat hashes = stat(4);
  hashes.sha256 = std::string(64, 'f');
  hashes.head_hash = std::string(64, '0');
  FileStat committed = stat(4);
  committed.last_commit_unix = 1700000100;
  FileStat committed_later = committed;
  committed_later.last_commit_unix = 1700000999;
  FileStat held_back = committed;
  held_back.skipped = SkippedStat{std::string(64, 'c'), 1700000200};
  struct Case {
    const char* name;
    FileStat before, after;
    bool in_place;
  };
  const Case cases[] = {
      {"other digits", stat(4), stat(5), true},
      {"other hashes", stat(4), hashes, true},
      {"the same entry", stat(4), stat(4), true},
      {"a later commit time", committed, committed_later, true},
      {"a longer size", stat(4), stat(40), false},
      {"a commit time added", stat(4), committed, false},
      {"a held-back save added", committed, held_back, false},
      {"a held-back save gone", held_back, committed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HashCache cache{{"home/u/a.md", stat(1)}, {"home/u/b.md", c.before}, {"home/u/c.md", stat(3)}};
    ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
    const platform::UniqueFd first(::open(paths_.hashcache.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(first);
    for (Early early : {Early::looked_up, Early::no}) {
      ASSERT_TRUE(put("home/u/b.md", early == Early::looked_up ? c.after : c.before, early));
    }
    cache["home/u/b.md"] = c.before;
    EXPECT_EQ(load(), cache);
    EXPECT_EQ(names_of(first.get()) == 1, c.in_place);
    // Noted as our writer's: the next recording goes straight to its entry.
    auto next = open_as_written("home/u/c.md");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->entry(), stat(3));
  }
}

// A recording that lost its lock leaves the entry as it was, in place too.
TEST_F(HashCacheSpliceTest, AnEntryIsNotWrittenInPlaceUnderALostLock) {
  HashCache cache{{"home/u/a.md", stat(1)}, {"home/u/b.md", stat(2)}};
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  const std::string before = test::read_text(paths_.hashcache);
  HashCacheStore one(paths_, HashCacheUse::single);
  ASSERT_EQ(one.look_up("home/u/b.md"), stat(2));
  auto lost = lock_vault(paths_);
  ASSERT_TRUE(lost) << lost.error().render();
  std::filesystem::remove(paths_.root / "lock");
  VaultLock successor = test::held_lock(paths_.root);
  ASSERT_EQ(*one.entry("home/u/b.md", *lost), stat(2));
  Status refused = one.put("home/u/b.md", stat(3), *lost);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "写 hashcache 失败");
  EXPECT_EQ(test::read_text(paths_.hashcache), before);
}

// A cache that is a link to a file elsewhere is replaced by a file of its
// own, as before, never written through the link.
TEST_F(HashCacheSpliceTest, ALinkedCacheIsReplacedNotWrittenThrough) {
  HashCache cache{{"home/u/a.md", stat(1)}, {"home/u/b.md", stat(2)}};
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  const std::filesystem::path elsewhere = dir_.path() / "elsewhere.json";
  std::filesystem::rename(paths_.hashcache, elsewhere);
  std::filesystem::create_symlink(elsewhere, paths_.hashcache);
  const std::string before = test::read_text(elsewhere);
  for (Early early : {Early::looked_up, Early::no}) {
    SCOPED_TRACE(early == Early::looked_up ? "looked up first" : "read under the lock");
    ASSERT_TRUE(put("home/u/b.md", stat(3), early));
    EXPECT_FALSE(std::filesystem::is_symlink(paths_.hashcache));
    EXPECT_EQ(test::read_text(elsewhere), before);
    cache["home/u/b.md"] = stat(3);
    EXPECT_EQ(load(), cache);
    // Back to the link for the next round.
    std::filesystem::remove(paths_.hashcache);
    std::filesystem::create_symlink(elsewhere, paths_.hashcache);
    cache["home/u/b.md"] = stat(2);
  }
}

}  // namespace
}  // namespace tw
