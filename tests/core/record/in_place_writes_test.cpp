// The count of in-place write-backs: odd while one writes, moved by each,
// and what a recording makes of two readings of it.
#include "core/record/in_place_writes.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tw {
namespace {

using test::TempDir;
using test::write_text;

TEST(InPlaceWrites, EachWriteMakesTheCountOddThenEvenAgain) {
  TempDir dir;
  const VaultPaths paths = vault_paths(dir.path());
  EXPECT_EQ(read_in_place_writes(paths), std::optional<uint64_t>(0));
  auto lock = lock_vault(paths);
  ASSERT_TRUE(lock) << lock.error().render();
  {
    auto mark = InPlaceWriteMark::begin(paths, *lock);
    ASSERT_TRUE(mark) << mark.error().render();
    EXPECT_EQ(read_in_place_writes(paths), std::optional<uint64_t>(1));
    mark->end();
    EXPECT_EQ(read_in_place_writes(paths), std::optional<uint64_t>(2));
  }
  // Dropped without end(), as on a failure path: even again all the same.
  { ASSERT_TRUE(InPlaceWriteMark::begin(paths, *lock)); }
  EXPECT_EQ(read_in_place_writes(paths), std::optional<uint64_t>(4));
  // Left odd by a write that was killed: the next one moves it on by two.
  write_text(dir / "inplace-writes", "5");
  {
    auto mark = InPlaceWriteMark::begin(paths, *lock);
    ASSERT_TRUE(mark);
    EXPECT_EQ(read_in_place_writes(paths), std::optional<uint64_t>(7));
  }
  EXPECT_EQ(read_in_place_writes(paths), std::optional<uint64_t>(8));
  write_text(dir / "inplace-writes", "not a count");
  EXPECT_EQ(read_in_place_writes(paths), std::nullopt);
}

TEST(InPlaceWrites, ASnapshotIsReadAgainOnlyWhenAWriteMayHaveRunMeanwhile) {
  using Count = std::optional<uint64_t>;
  struct Case {
    Count before;
    Count after;
    bool between;
  };
  const Case cases[] = {
      {0, 0, false},           {4, 4, false},           {4, 6, true}, {3, 3, true}, {4, 5, true},
      {std::nullopt, 4, true}, {4, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.value_or(99) << " then " << c.after.value_or(99));
    EXPECT_EQ(in_place_write_between(c.before, c.after), c.between);
  }
}

}  // namespace
}  // namespace tw
