// One entry of a cache as its writer left it, found by halving: every entry
// of a cache in key order is found, whatever its key holds, and an entry out
// of that order or a key without an entry is never answered with another
// entry.
#include "core/lists/hashcache_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lists/hashcache.h"
#include "core/lists/hashcache_layout.h"
#include "support/test_support.h"

namespace tw {
namespace {

FileStat stat(uint64_t size) {
  FileStat st;
  st.size = size;
  st.mtime_s = 1700000000 + size;
  st.mtime_ns = size % 7;
  st.sha256 = std::string(64, 'a');
  st.head_hash = std::string(64, 'b');
  if (size % 3 == 0) st.last_commit_unix = 1700000000;
  if (size % 5 == 0) st.skipped = SkippedStat{std::string(64, 'c'), 9};
  return st;
}

class HashCacheProbeTest : public testing::Test {
 protected:
  // The entry of `key` by halving the file as it is now: its text, or ""
  // when the halving finds none.
  std::string probe(const std::string& key) {
    auto in = platform::FileReader::open(paths_.hashcache);
    EXPECT_TRUE(in && *in);
    auto info = (*in)->info();
    EXPECT_TRUE(info);
    auto found = probe_hashcache_entry(**in, info->size, key, hashcache_entry_head(key));
    EXPECT_TRUE(found) << found.error().render();
    if (!found || !*found) return "";
    // The text stands in the file where the answer says.
    EXPECT_EQ(text_.substr((*found)->at, (*found)->text.size()), (*found)->text);
    return (*found)->text;
  }
  // The entry's text as the writer writes it, behind its line break.
  static std::string written(const std::string& key, const FileStat& st) {
    std::string text = "\n";
    append_hashcache_entry(text, key, st);
    return text;
  }
  void save(const HashCache& cache) {
    ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
    text_ = test::read_text(paths_.hashcache);
  }

  test::TempDir dir_;
  VaultPaths paths_ = vault_paths(dir_.path());
  std::string text_;
};

TEST_F(HashCacheProbeTest, EveryEntryInKeyOrderIsFoundWhateverItsKeyHolds) {
  HashCache cache;
  // Keys whose quoted forms sort otherwise than the keys ('"' and '\' are
  // escaped, control characters spelled out), keys that begin other keys,
  // text beyond ASCII and a key longer than a probe's read.
  const std::vector<std::string> special = {"home/u/a\"b.md",
                                            "home/u/a#b.md",
                                            "home/u/a\\b.md",
                                            "home/u/a]b.md",
                                            "home/u/a\x01.md",
                                            "home/u/a\x1f.md",
                                            "home/u/a\t.md",
                                            "home/u/a .md",
                                            "home/u/a.md",
                                            "home/u/a.md.bak",
                                            "home/u/ü 空格.md",
                                            "home/u/a\x7f.md",
                                            "home/u/" + std::string(3000, 'L') + ".md"};
  uint64_t n = 1;
  for (const std::string& key : special) cache[key] = stat(n++);
  for (int i = 0; i < 800; ++i) cache["home/u/d" + std::to_string(i) + ".md"] = stat(n++);
  save(cache);
  ASSERT_GT(text_.size(), 32 * kHashcacheProbeSpan);

  for (const auto& [key, st] : cache) EXPECT_EQ(probe(key), written(key, st)) << key;
  for (const char* key : {"home/u/a", "home/u/d0", "a", "z", "home/u/d9999.md"}) {
    EXPECT_EQ(probe(key), "") << key;
  }
}

// A single recording adds a new entry last, out of key order: the halving
// may miss it and the entries it passes, and the caller reads from the
// start then, but it never answers with another entry.
TEST_F(HashCacheProbeTest, EntriesOutOfKeyOrderAreFoundOrMissedNeverMistaken) {
  HashCache cache;
  for (int i = 0; i < 400; ++i) cache["home/u/m" + std::to_string(i) + ".md"] = stat(i + 1);
  save(cache);
  // Added one by one as a recording adds them, each last.
  for (const std::string key : {"home/u/0first.md", "home/u/zlast.md", "home/u/m2.md.new"}) {
    HashCacheStore one(paths_, HashCacheUse::single);
    ASSERT_TRUE(one.entry(key, test::held_lock(paths_.root)));
    ASSERT_TRUE(one.put(key, stat(7), test::held_lock(paths_.root)));
    cache[key] = stat(7);
  }
  text_ = test::read_text(paths_.hashcache);
  ASSERT_TRUE(text_.ends_with(written("home/u/m2.md.new", stat(7)) + "\n}"));

  for (const auto& [key, st] : cache) {
    const std::string found = probe(key);
    if (!found.empty()) {
      EXPECT_EQ(found, written(key, st)) << key;
    }
  }
  EXPECT_EQ(probe("home/u/m2.md.old"), "");
  // Through the store, every entry is had all the same.
  for (const auto& [key, st] : cache) {
    HashCacheStore store(paths_, HashCacheUse::single);
    EXPECT_EQ(store.look_up(key), st) << key;
  }
}

}  // namespace
}  // namespace tw
