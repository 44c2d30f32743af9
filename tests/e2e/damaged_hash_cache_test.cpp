// A damaged hashcache.json as the user meets it: status only reads it and
// says so, even while a writer holds the vault lock; the writers set it aside
// under their lock, keep the newest few set aside, and never report a stored
// version as a failure.
#include <gtest/gtest.h>

#include "core/lists/hashcache.h"
#include "platform/process.h"
#include "support/cli_vault_fixture.h"

namespace tw::test {
namespace {

class DamagedHashCache : public CliVaultFixture {
 protected:
  fs::path cache() const { return sb_.data() / "hashcache.json"; }
  std::vector<fs::path> set_aside() const { return set_aside_hashcaches(vault_paths(sb_.data())); }
};

// Behind a writer that holds the lock, status neither waits nor writes: the
// damaged cache is its error, and the file stays where it is.
TEST_F(DamagedHashCache, StatusBehindAHeldLockAnswersAtOnceAndLeavesTheCacheInPlace) {
  record("n.md", "a\n");
  write_text(cache(), "{\"damaged");
  const VaultLock holder = held_lock(sb_.data());
  const std::string lock = read_text(sb_.data() / "lock");
  // The bound only ends a status that waits for the lock, which would
  // otherwise wait for as long as this test holds it.
  RunResult r = run_program("/usr/bin/timeout", {"60", tarnwick_bin().string(), "status"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("✘ hashcache.json 损坏: ", 0), 0u) << r.err;
  EXPECT_EQ(read_text(cache()), "{\"damaged");
  EXPECT_TRUE(set_aside().empty());
  EXPECT_EQ(read_text(sb_.data() / "lock"), lock);
}

// Another program damages the cache while Fossil commits: the version is
// stored and reported, the damaged cache set aside and its entry written
// into a fresh one.
TEST_F(DamagedHashCache, ACacheDamagedWhileFossilCommitsLeavesTheVersionReportedStored) {
  record("n.md", "a\n");
  auto fossil = platform::resolve_program("fossil");
  ASSERT_TRUE(fossil) << fossil.error().render();
  const fs::path wrapper = sb_.root() / "fossil-damaging";
  write_script(wrapper, "if [ \"$1\" = commit ]; then printf '{broken' > '" + cache().string() +
                            "'; fi\nexec '" + *fossil + "' \"$@\"\n");
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "a\nb\n");
  RunResult r = run({"record", doc.string()}, {{"TARNWICK_FOSSIL", wrapper.string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✔ 已入库 " + doc.string() + "\n");
  EXPECT_EQ(r.err, "");

  r = run({"log", doc.string()});
  EXPECT_EQ(r.out.rfind(doc.string().substr(1) + "  (共 2 版)\n", 0), 0u) << r.out << r.err;
  const auto aside = set_aside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), "{broken");
  auto entries = load_hashcache(vault_paths(sb_.data()));
  ASSERT_TRUE(entries) << entries.error().render();
  EXPECT_EQ(entries->size(), 1u);
  // The entry written is the stored version's: the next record of the same
  // content has nothing to store.
  r = run({"record", doc.string()});
  EXPECT_EQ(r.out, "○ 无变化,跳过 " + doc.string() + "\n") << r.err;
}

// A cache damaged again and again leaves only the newest three set aside,
// which status names on one line after its summary, oldest first.
TEST_F(DamagedHashCache, OnlyTheNewestSetAsideCachesAreKeptAndStatusNamesThemOnOneLine) {
  std::string text;
  for (int i = 0; i < 5; ++i) {
    write_text(cache(), "{\"damaged\": " + std::to_string(i));
    text += std::to_string(i) + "\n";
    record("n.md", text);
  }
  const auto aside = set_aside();
  std::vector<std::string> kept;
  for (const fs::path& p : aside) kept.push_back(read_text(p));
  EXPECT_EQ(kept,
            (std::vector<std::string>{"{\"damaged\": 2", "{\"damaged\": 3", "{\"damaged\": 4"}));
  ASSERT_EQ(aside.size(), 3u);

  RunResult r = run({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string line = "⚠ hashcache.json 损坏,已另存为 " + aside[0].string() + "、" +
                           aside[1].string() + "、" + aside[2].string() +
                           ",以空缓存继续(查看后可删除)\n";
  EXPECT_TRUE(r.out.ends_with(" MB\n" + line)) << r.out;
}

}  // namespace
}  // namespace tw::test
