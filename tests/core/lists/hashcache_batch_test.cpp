// The hash cache a batch keeps: written when asked or when a change has
// waited the interval, never per change, and merged with what other writers
// wrote meanwhile (the rule of hashcache_batch.h, through the store).
#include <gtest/gtest.h>

#include <functional>

#include "core/lists/hashcache.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

FileStat stat_of(uint64_t n) {
  const std::string hash(64, static_cast<char>('a' + n % 6));
  return FileStat{n, 1700000000 + n, 0, hash, hash, n, std::nullopt};
}

class BatchHashCacheTest : public testing::Test {
 protected:
  // Writes counted, the clock set by the test.
  BatchWrites counted() {
    return BatchWrites{3s, [this] { return clock_; },
                       [this](const VaultPaths& p, const HashCache& c, const VaultLock& l) {
                         ++writes_;
                         return save_hashcache(p, c, l);
                       }};
  }
  HashCache on_disk() {
    auto cache = load_hashcache(paths_);
    EXPECT_TRUE(cache) << cache.error().render();
    return cache ? *cache : HashCache{};
  }
  // Another process's write of the cache, under the lock.
  void other_writer(const std::function<void(HashCache&)>& change) {
    HashCache cache = on_disk();
    change(cache);
    ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));
  }

  TempDir tmp_;
  VaultPaths paths_ = vault_paths(tmp_.path());
  MonoTime clock_{};
  int writes_ = 0;
};

TEST_F(BatchHashCacheTest, ChangesWaitUntilTheyAreDueOrTheBatchEnds) {
  HashCacheStore batch(paths_, HashCacheUse::batch, counted());
  ASSERT_TRUE(batch.put("d/a.md", stat_of(1), test::held_lock(paths_.root)));
  clock_ += 1s;
  ASSERT_TRUE(batch.put("d/b.md", stat_of(2), test::held_lock(paths_.root)));
  EXPECT_EQ(writes_, 0);
  EXPECT_FALSE(fs::exists(paths_.hashcache));
  // The batch itself sees its changes.
  EXPECT_EQ((*batch.current())->size(), 2u);

  // Due once the first change has waited the interval.
  clock_ += 2s;
  ASSERT_TRUE(batch.put("d/c.md", stat_of(3), test::held_lock(paths_.root)));
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(on_disk(),
            (HashCache{{"d/a.md", stat_of(1)}, {"d/b.md", stat_of(2)}, {"d/c.md", stat_of(3)}}));

  // The interval counts from the first change after a write.
  clock_ += 10s;
  ASSERT_TRUE(batch.put("d/a.md", stat_of(3), test::held_lock(paths_.root)));
  clock_ += 2s;
  ASSERT_TRUE(batch.remove("d/c.md", test::held_lock(paths_.root)));
  EXPECT_EQ(writes_, 1);
  ASSERT_TRUE(batch.finish());
  EXPECT_EQ(writes_, 2);
  EXPECT_EQ(on_disk(), (HashCache{{"d/a.md", stat_of(3)}, {"d/b.md", stat_of(2)}}));
  // Nothing left: nothing written.
  ASSERT_TRUE(batch.finish());
  EXPECT_EQ(writes_, 2);
}

// An entry another writer replaced after the batch read it is that writer's:
// it came later, under the lock, and saw the document as it is.
TEST_F(BatchHashCacheTest, AWriteKeepsWhatOtherWritersWroteMeanwhile) {
  other_writer([](HashCache& c) {
    c = {{"d/mine.md", stat_of(1)},
         {"d/theirs.md", stat_of(1)},
         {"d/gone.md", stat_of(1)},
         {"d/untouched.md", stat_of(1)}};
  });
  HashCacheStore batch(paths_, HashCacheUse::batch, counted());
  ASSERT_TRUE(batch.put("d/mine.md", stat_of(2), test::held_lock(paths_.root)));
  ASSERT_TRUE(batch.put("d/theirs.md", stat_of(2), test::held_lock(paths_.root)));
  ASSERT_TRUE(batch.remove("d/gone.md", test::held_lock(paths_.root)));
  ASSERT_TRUE(batch.put("d/new.md", stat_of(2), test::held_lock(paths_.root)));
  other_writer([](HashCache& c) {
    c["d/theirs.md"] = stat_of(4);
    c["d/untouched.md"] = stat_of(4);
    c["d/other.md"] = stat_of(4);
  });
  const HashCache merged = {{"d/mine.md", stat_of(2)},
                            {"d/theirs.md", stat_of(4)},
                            {"d/new.md", stat_of(2)},
                            {"d/untouched.md", stat_of(4)},
                            {"d/other.md", stat_of(4)}};
  // The batch's own view merges at once; the file at the write.
  EXPECT_EQ(**batch.current(), merged);
  ASSERT_TRUE(batch.finish());
  EXPECT_EQ(on_disk(), merged);
  EXPECT_EQ(writes_, 1);
}

TEST_F(BatchHashCacheTest, AWriteRefusedForALostLockKeepsTheChangesForTheNext) {
  other_writer([](HashCache& c) { c = {{"d/kept.md", stat_of(1)}}; });
  HashCacheStore batch(paths_, HashCacheUse::batch, counted());
  ASSERT_TRUE(batch.put("d/a.md", stat_of(2), test::held_lock(paths_.root)));
  {
    auto lost = lock_vault(paths_);
    ASSERT_TRUE(lost) << lost.error().render();
    fs::remove(paths_.root / "lock");
    VaultLock successor = test::held_lock(paths_.root);
    Status refused = batch.write(*lost);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "写 hashcache 失败");
    EXPECT_EQ(on_disk(), (HashCache{{"d/kept.md", stat_of(1)}}));
  }
  ASSERT_TRUE(batch.finish());
  EXPECT_EQ(on_disk(), (HashCache{{"d/kept.md", stat_of(1)}, {"d/a.md", stat_of(2)}}));
}

// A cache damaged by another program while the batch ran is set aside by the
// write, which holds the lock; every unwritten change goes into the fresh
// cache, those whose old entries went with the damaged file included.
TEST_F(BatchHashCacheTest, AWriteThatFindsTheCacheDamagedSetsItAsideAndKeepsItsChanges) {
  other_writer([](HashCache& c) { c = {{"d/mine.md", stat_of(1)}, {"d/other.md", stat_of(1)}}; });
  HashCacheStore batch(paths_, HashCacheUse::batch, counted());
  std::vector<std::string> told;
  batch.on_set_aside([&](const std::string& notice) { told.push_back(notice); });
  ASSERT_TRUE(batch.put("d/mine.md", stat_of(2), test::held_lock(paths_.root)));
  ASSERT_TRUE(batch.put("d/new.md", stat_of(3), test::held_lock(paths_.root)));
  test::write_text(paths_.hashcache, "{\"d/mine.md\": ");

  // A reader without the lock sees the damage and leaves the file alone.
  auto seen = batch.current();
  ASSERT_FALSE(seen);
  EXPECT_TRUE(is_damaged_hashcache(seen.error())) << seen.error().render();
  EXPECT_TRUE(told.empty());

  Status written = batch.write(test::held_lock(paths_.root));
  ASSERT_TRUE(written) << written.error().render();
  EXPECT_EQ(on_disk(), (HashCache{{"d/mine.md", stat_of(2)}, {"d/new.md", stat_of(3)}}));
  const auto aside = set_aside_hashcaches(paths_);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(told, std::vector<std::string>{hashcache_set_aside_notice(aside[0])});
  EXPECT_EQ(test::read_text(aside[0]), "{\"d/mine.md\": ");
  EXPECT_EQ(writes_, 1);
}

TEST_F(BatchHashCacheTest, WhatIsUnwrittenWhenTheBatchIsDroppedIsWrittenThen) {
  {
    HashCacheStore batch(paths_, HashCacheUse::batch, counted());
    ASSERT_TRUE(batch.put("d/a.md", stat_of(1), test::held_lock(paths_.root)));
    // An entry no write could hold is refused at once, not at every write.
    auto bad = batch.put("d/\xff.md", stat_of(2), test::held_lock(paths_.root));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "序列化 hashcache 失败");
  }
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(on_disk(), (HashCache{{"d/a.md", stat_of(1)}}));
}

}  // namespace
}  // namespace tw
