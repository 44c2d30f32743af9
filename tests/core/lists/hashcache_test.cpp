/*
 * Checks the whole-cache reader and writer and the setting aside of damaged caches.
 * `save_hashcache` writes one fixed layout: members in a set order, two spaces per level, no line
 * break after the last brace. `load_hashcache` reads any valid JSON of the right shape, treats a
 * missing file as empty, and refuses a bad file with a two-link error that starts with `kBroken`.
 * The quick reader is held to never accept a text the strict one refuses. A batch `HashCacheStore`
 * sets a damaged file aside when it takes `current` under the lock, keeps only the newest few, and
 * tells a notice each time.
 */
#include "core/lists/hashcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/lists/hashcache_fast_reader.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::string_literals;

// Every refused file's error starts with exactly this message, and the tests compare against it
// literally.
constexpr const char* kBroken = "hashcache.json 损坏";
// Both hashes are 64 characters long, so the layout test at `FullEntryIsWrittenInMemberOrder` sees
// them written out in full.
const std::string kSha(64, 'a');
const std::string kHead(64, 'b');

class HashCacheTest : public testing::Test {
 protected:
  test::TempDir dir;
  VaultPaths paths = vault_paths(dir.path());

  // Overwrites the cache file with `text` before loading, so each load reads only this text and
  // nothing from earlier in the test.
  Result<HashCache> load_text(const std::string& text) {
    test::write_text(paths.hashcache, text);
    return load_hashcache(paths);
  }
};

// A writer meeting the cache of `vault` under the lock: the name a damaged
// one was set aside as, or nothing. The notice it told names that file.
Result<std::optional<fs::path>> set_aside_by_a_writer(const VaultPaths& vault) {
  // Lists the set-aside files before the writer runs, so the one it adds can be found afterwards
  // as the difference between the two listings.
  const std::vector<fs::path> before = set_aside_hashcaches(vault);
  std::vector<std::string> told;
  HashCacheStore writer(vault, HashCacheUse::batch);
  writer.on_set_aside([&](const std::string& notice) { told.push_back(notice); });
  // Taking the current view under a held lock is the step that meets the file and, when it is
  // damaged, sets it aside.
  auto view = writer.current(test::held_lock(vault.root));
  if (!view) return std::move(view).error();
  std::optional<fs::path> aside;
  // Any path listed now but not before is this writer's. If several appeared, the last one listed
  // is kept.
  for (const fs::path& p : set_aside_hashcaches(vault)) {
    if (std::find(before.begin(), before.end(), p) == before.end()) aside = p;
  }
  // A notice is told exactly once, naming the set-aside file, and never when nothing was set
  // aside.
  EXPECT_EQ(told, aside ? std::vector<std::string>{hashcache_set_aside_notice(*aside)}
                        : std::vector<std::string>{});
  return aside;
}

// Time and hashes are fixed and both optionals are left absent, so two stats differ only by `size`
// unless a test changes them.
FileStat stat(uint64_t size) {
  FileStat st;
  st.size = size;
  st.mtime_s = 1700000000;
  st.mtime_ns = 123456700;
  st.sha256 = kSha;
  st.head_hash = kHead;
  return st;
}

// Loading a missing file must not create it. Saving an empty map writes just "{}", with no line
// break.
TEST_F(HashCacheTest, MissingFileLoadsEmptyAndEmptyMapIsBraces) {
  auto c = load_hashcache(paths);
  ASSERT_TRUE(c) << c.error().render();
  EXPECT_TRUE(c->empty());
  EXPECT_FALSE(std::filesystem::exists(paths.hashcache));

  ASSERT_TRUE(save_hashcache(paths, {}, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.hashcache), "{}");
}

// Shows the writer's exact bytes: non-ASCII key characters are kept raw rather than escaped, and
// `skipped` is nested one level deeper with its own indentation.
TEST_F(HashCacheTest, FullEntryIsWrittenInMemberOrder) {
  FileStat st = stat(42);
  st.last_commit_unix = 1700000100;
  st.skipped = SkippedStat{std::string(64, 'c'), 1700000200};
  ASSERT_TRUE(save_hashcache(paths, {{"home/u/笔记/a.md", st}}, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.hashcache),
            "{\n"
            "  \"home/u/笔记/a.md\": {\n"
            "    \"size\": 42,\n"
            "    \"mtime_s\": 1700000000,\n"
            "    \"mtime_ns\": 123456700,\n"
            "    \"sha256\": \"" +
                kSha +
                "\",\n"
                "    \"head_hash\": \"" +
                kHead +
                "\",\n"
                "    \"last_commit_unix\": 1700000100,\n"
                "    \"skipped\": {\n"
                "      \"hash\": \"" +
                std::string(64, 'c') +
                "\",\n"
                "      \"at_unix\": 1700000200\n"
                "    }\n"
                "  }\n"
                "}");
}

// Text already in the writer's layout, without the optionals, survives a load and save byte for
// byte. Absent optionals are not written as null.
TEST_F(HashCacheTest, AbsentOptionalsStayAbsent) {
  const std::string text =
      "{\n  \"home/u/a.md\": {\n    \"size\": 1,\n    \"mtime_s\": 2,\n"
      "    \"mtime_ns\": 300,\n    \"sha256\": \"" +
      kSha + "\",\n    \"head_hash\": \"" + kHead + "\"\n  }\n}";
  auto c = load_text(text);
  ASSERT_TRUE(c) << c.error().render();
  ASSERT_EQ(c->count("home/u/a.md"), 1u);
  const FileStat& st = c->at("home/u/a.md");
  EXPECT_FALSE(st.last_commit_unix.has_value());
  EXPECT_FALSE(st.skipped.has_value());
  ASSERT_TRUE(save_hashcache(paths, *c, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.hashcache), text);
}

// A null optional reads the same as an absent one, and an unknown member is accepted. Neither the
// null nor the unknown member is written back on save.
TEST_F(HashCacheTest, NullOptionalsReadAsNone) {
  auto c = load_text(R"({"k/a":{"size":1,"mtime_s":2,"mtime_ns":3,"sha256":"s","head_hash":"h",)"
                     R"("last_commit_unix":null,"skipped":null,"unknown":[1.5]}})");
  ASSERT_TRUE(c) << c.error().render();
  const FileStat& st = c->at("k/a");
  EXPECT_FALSE(st.last_commit_unix.has_value());
  EXPECT_FALSE(st.skipped.has_value());
  ASSERT_TRUE(save_hashcache(paths, *c, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.hashcache).find("null"), std::string::npos);
  EXPECT_EQ(test::read_text(paths.hashcache).find("unknown"), std::string::npos);
}

// Uses edge values: UINT64_MAX for time and size, a commit time of 0 (which must stay distinct
// from absent), and an empty `skipped` hash. The keys are given out of order to show the map holds
// its own order.
TEST_F(HashCacheTest, RoundTripOfManyEntries) {
  FileStat a = stat(0);
  a.mtime_s = UINT64_MAX;
  a.mtime_ns = 0;
  FileStat b = stat(UINT64_MAX);
  b.last_commit_unix = 0;
  FileStat c = stat(7);
  c.skipped = SkippedStat{"", 0};
  const HashCache cache = {{"z/last.md", a}, {"a/first.md", b}, {"m/ü 空格.md", c}};
  ASSERT_TRUE(save_hashcache(paths, cache, test::held_lock(paths.root)));
  auto back = load_hashcache(paths);
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(*back, cache);
}

// Compact input with members in another order. After a save in the writer's layout, the parsed
// values must still be equal.
TEST_F(HashCacheTest, LoadAndSaveChangesNothingButMemberOrder) {
  const std::string text =
      R"({"z/b.md":{"size":5,"mtime_s":6,"mtime_ns":700,"sha256":"x","head_hash":"y"},)"
      R"("a/c.md":{"size":8,"mtime_s":9,"mtime_ns":0,"sha256":"p","head_hash":"q",)"
      R"("last_commit_unix":10,"skipped":{"hash":"r","at_unix":11}}})";
  auto c = load_text(text);
  ASSERT_TRUE(c) << c.error().render();
  ASSERT_TRUE(save_hashcache(paths, *c, test::held_lock(paths.root)));
  // Plain json compares objects without regard to member order.
  EXPECT_EQ(nlohmann::json::parse(test::read_text(paths.hashcache)), nlohmann::json::parse(text));
}

// `name` also becomes the test name suffix through the lambda passed to
// `INSTANTIATE_TEST_SUITE_P`.
struct Refusal {
  const char* name;
  std::string text;
  const char* cause_mentions;  // empty: any cause
};

std::ostream& operator<<(std::ostream& os, const Refusal& r) {
  return os << r.name;
}

// A well-formed entry with `member` replaced (or removed when `value` is empty).
std::string entry_with(const std::string& member, const std::string& value) {
  const std::pair<std::string, std::string> members[] = {
      {"size", "1"},
      {"mtime_s", "2"},
      {"mtime_ns", "3"},
      {"sha256", "\"s\""},
      {"head_hash", "\"h\""},
      {"last_commit_unix", "4"},
      {"skipped", R"({"hash":"k","at_unix":5})"}};
  std::string out = "{";
  for (const auto& [name, v] : members) {
    const std::string& use = name == member ? value : v;
    if (use.empty()) continue;
    // A size above 1 means something follows the opening brace, so every member after the first
    // gets a leading comma.
    if (out.size() > 1) out += ",";
    out += "\"" + name + "\":" + use;
  }
  return out + "}";
}

// Wraps the bad entry after a good one, so the refusal must fail the whole file and not just the
// first entry.
std::string file_with(const std::string& member, const std::string& value) {
  // A good entry first: one bad entry fails the whole file.
  return "{\"good\":" + entry_with("", "") + ",\"bad\":" + entry_with(member, value) + "}";
}

class HashCacheRefusedTest : public HashCacheTest, public testing::WithParamInterface<Refusal> {};

// The chain is exactly `kBroken` followed by one cause, and `render` joins the two with ": ".
TEST_P(HashCacheRefusedTest, FailsTheWholeFile) {
  const Refusal& r = GetParam();
  auto c = load_text(r.text);
  ASSERT_FALSE(c);
  const Error& e = c.error();
  ASSERT_EQ(e.chain().size(), 2u) << e.render();
  EXPECT_EQ(e.message(), kBroken);
  EXPECT_EQ(e.render(), std::string(kBroken) + ": " + e.chain()[1]);
  // An empty `cause_mentions` is tested through its first character: any cause is then accepted.
  if (*r.cause_mentions) {
    EXPECT_TRUE(e.mentions(r.cause_mentions)) << e.render();
  }
}

// `"{}\0}"s` is a `std::string` literal, so the NUL and the brace after it reach the file; a plain
// literal would end at the NUL. Also refused: 2^64 (one past UINT64_MAX), and "-0" and "1.0", even
// though each equals an integer.
INSTANTIATE_TEST_SUITE_P(
    HashCache, HashCacheRefusedTest,
    testing::Values(
        Refusal{"zero_bytes", "", ""}, Refusal{"byte_order_mark", "\xEF\xBB\xBF{}", ""},
        Refusal{"trailing_garbage", "{} }", ""}, Refusal{"nul_then_garbage", "{}\0}"s, ""},
        Refusal{"array", "[]", ""}, Refusal{"entry_not_object", R"({"k":5})", ""},
        Refusal{"duplicate_key",
                "{\"k\":" + entry_with("", "") + ",\"k\":" + entry_with("", "") + "}", "duplicate"},
        Refusal{"duplicate_member", R"({"k":{"size":1,"size":1}})", "duplicate"},
        Refusal{"no_size", file_with("size", ""), "size"},
        Refusal{"no_mtime_s", file_with("mtime_s", ""), "mtime_s"},
        Refusal{"no_mtime_ns", file_with("mtime_ns", ""), "mtime_ns"},
        Refusal{"no_sha256", file_with("sha256", ""), "sha256"},
        Refusal{"no_head_hash", file_with("head_hash", ""), "head_hash"},
        Refusal{"negative_size", file_with("size", "-1"), "size"},
        Refusal{"fractional_size", file_with("size", "1.5"), "size"},
        Refusal{"float_size", file_with("size", "1.0"), "size"},
        Refusal{"string_size", file_with("size", "\"1\""), "size"},
        Refusal{"huge_size", file_with("size", "18446744073709551616"), "size"},
        Refusal{"null_size", file_with("size", "null"), "size"},
        Refusal{"negative_mtime_ns", file_with("mtime_ns", "-100"), "mtime_ns"},
        Refusal{"negative_zero_size", file_with("size", "-0"), "size"},
        Refusal{"number_sha", file_with("sha256", "5"), "sha256"},
        Refusal{"null_head", file_with("head_hash", "null"), "head_hash"},
        Refusal{"negative_commit", file_with("last_commit_unix", "-1"), "last_commit_unix"},
        Refusal{"string_commit", file_with("last_commit_unix", "\"4\""), "last_commit_unix"},
        Refusal{"skipped_not_object", file_with("skipped", "5"), ""},
        Refusal{"skipped_no_hash", file_with("skipped", R"({"at_unix":5})"), "hash"},
        Refusal{"skipped_no_time", file_with("skipped", R"({"hash":"k"})"), "at_unix"},
        Refusal{"skipped_negative_time", file_with("skipped", R"({"hash":"k","at_unix":-5})"),
                "at_unix"},
        Refusal{"skipped_float_time", file_with("skipped", R"({"hash":"k","at_unix":5.0})"),
                "at_unix"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_P(HashCacheRefusedTest, TheQuickReaderRefusesItToo) {
  // The strict reader then says what is wrong; the quick one must never
  // accept what it refuses.
  EXPECT_EQ(read_hashcache_fast(GetParam().text), std::nullopt);
}

// Keys hold quotes, a tab and non-ASCII text. Every third entry has a commit time and every
// seventh has a held-back save, so both optional paths are read. Sizes step by 977.
TEST_F(HashCacheTest, TheQuickReaderReadsWhatTheWriterWrites) {
  HashCache cache;
  for (int i = 0; i < 500; ++i) {
    FileStat st = stat(static_cast<uint64_t>(i) * 977);
    if (i % 3 == 0) st.last_commit_unix = 1700000000u + static_cast<uint64_t>(i);
    if (i % 7 == 0) st.skipped = SkippedStat{kSha, static_cast<uint64_t>(i)};
    cache["home/u/文档 " + std::to_string(i) + "/\"quoted\"\t.md"] = st;
  }
  ASSERT_TRUE(save_hashcache(paths, cache, test::held_lock(paths.root)));
  auto quick = read_hashcache_fast(test::read_text(paths.hashcache));
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(*quick, cache);
  // An unknown member, even holding objects, is passed over.
  EXPECT_TRUE(read_hashcache_fast(R"({"k":{"size":1,"mtime_s":2,"mtime_ns":3,"sha256":"s",)"
                                  R"("head_hash":"h","extra":{"a":[1,{"b":2}]}}})")
                  .has_value());
  // An unknown member is skipped only while it is valid JSON: a repeated member deep inside it
  // makes the quick reader refuse.
  EXPECT_FALSE(read_hashcache_fast(R"({"k":{"size":1,"mtime_s":2,"mtime_ns":3,"sha256":"s",)"
                                   R"("head_hash":"h","extra":[{"b":1,"b":2}]}})")
                   .has_value());
}

TEST_F(HashCacheTest, AKeyHoldingMinusZeroLoads) {
  // Left to the strict reader by the quick one's guard against "-0".
  auto c = load_text("{\"a-0 b\":" + entry_with("", "") + ",\"a-0\":" + entry_with("", "") + "}");
  ASSERT_TRUE(c) << c.error().render();
  EXPECT_EQ(c->size(), 2u);
  EXPECT_EQ(c->at("a-0 b").size, 1u);
}

TEST_F(HashCacheTest, WellFormedFileOfTheRefusalTableLoads) {
  // Guards the table above: the same text without a bad member is accepted.
  auto c = load_text(file_with("", ""));
  ASSERT_TRUE(c) << c.error().render();
  ASSERT_EQ(c->size(), 2u);
  // These values come from `entry_with`'s defaults, which proves both optionals of the full entry
  // are read.
  EXPECT_EQ(c->at("bad").skipped, (SkippedStat{"k", 5}));
  EXPECT_EQ(c->at("bad").last_commit_unix, 4u);
}

// Invalid UTF-8 inside a string fails serialization. The "{}" already on disk stays unchanged, so
// the failure comes before anything is written.
TEST_F(HashCacheTest, TextThatIsNotUtf8CannotBeSaved) {
  test::write_text(paths.hashcache, "{}");
  FileStat st = stat(1);
  st.sha256 = "\xff";
  Status s = save_hashcache(paths, {{"k/a", st}}, test::held_lock(paths.root));
  ASSERT_FALSE(s);
  ASSERT_GE(s.error().chain().size(), 2u);
  EXPECT_EQ(s.error().message(), "序列化 hashcache 失败");
  EXPECT_EQ(test::read_text(paths.hashcache), "{}");
}

TEST_F(HashCacheTest, WriteFailureNamesTheFile) {
  // The vault lies under a folder that does not exist, so the write fails. The lock is taken on
  // the test folder instead.
  Status s =
      save_hashcache(vault_paths(dir / "absent"), {{"k/a", stat(1)}}, test::held_lock(dir.path()));
  ASSERT_FALSE(s);
  ASSERT_GE(s.error().chain().size(), 2u);
  EXPECT_EQ(s.error().message(), "写 hashcache 失败");
}

// What a writer does with each kind of file in place: only a damaged one is
// set aside.
TEST_F(HashCacheTest, OnlyADamagedCacheIsSetAside) {
  // A zero-byte file counts as damaged and is set aside; only a missing file counts as empty.
  const struct {
    const char* name;
    std::optional<std::string> text;  // nothing: no file
    bool set_aside;
  } cases[] = {
      {"cut in half", "{\n  \"a/b.md\": {\n    \"size\": 1", true},
      {"not JSON at all", "garbage", true},
      {"empty", "", true},
      {"whole", "{}", false},
      {"missing", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so set-aside files from earlier cases do not change the
    // counts.
    test::TempDir folder;
    const VaultPaths vault = vault_paths(folder.path());
    if (c.text) test::write_text(vault.hashcache, *c.text);
    auto aside = set_aside_by_a_writer(vault);
    ASSERT_TRUE(aside) << c.name << ": " << aside.error().render();
    EXPECT_EQ(aside->has_value(), c.set_aside) << c.name;
    EXPECT_EQ(set_aside_hashcaches(vault).size(), c.set_aside ? 1u : 0u) << c.name;
    if (!c.set_aside) continue;
    // After a set-aside, the cache path is free, the set-aside file holds the original bytes under
    // the damaged-name prefix, and a load then succeeds.
    EXPECT_FALSE(std::filesystem::exists(vault.hashcache)) << c.name;
    EXPECT_EQ(test::read_text(**aside), *c.text) << c.name;
    EXPECT_TRUE((*aside)->filename().string().starts_with("hashcache.json.damaged-")) << c.name;
    EXPECT_TRUE(load_hashcache(vault)) << c.name;
  }
}

// A file that cannot be read is not reported as damaged. The writer fails naming the file, leaves
// the link where it is, and sets nothing aside.
TEST_F(HashCacheTest, ACacheThatCannotBeReadIsAnErrorAndStaysWhereItIs) {
  // A loop of links stops even the superuser, as no permission would.
  std::filesystem::create_symlink("hashcache.json", paths.hashcache);
  auto loaded = load_hashcache(paths);
  ASSERT_FALSE(loaded);
  EXPECT_FALSE(is_damaged_hashcache(loaded.error()));
  auto aside = set_aside_by_a_writer(paths);
  ASSERT_FALSE(aside);
  EXPECT_TRUE(aside.error().mentions("hashcache.json")) << aside.error().render();
  EXPECT_TRUE(std::filesystem::is_symlink(paths.hashcache));
  EXPECT_TRUE(set_aside_hashcaches(paths).empty());
}

// Two set-asides within one second get different names, and each keeps its own content.
TEST_F(HashCacheTest, SetAsideTwiceInOneSecondKeepsBoth) {
  for (int i = 0; i < 2; ++i) {
    test::write_text(paths.hashcache, "damaged " + std::to_string(i));
    auto aside = set_aside_by_a_writer(paths);
    ASSERT_TRUE(aside && *aside);
  }
  const auto kept = set_aside_hashcaches(paths);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_NE(test::read_text(kept[0]), test::read_text(kept[1]));
}

// A cache damaged again and again leaves only the newest few set aside, in
// the order they were set aside, within one second as across seconds.
TEST_F(HashCacheTest, OnlyTheNewestSetAsideCachesAreKept) {
  // Each new set-aside is listed last. After five, only the three newest remain: "damaged 2"
  // through "damaged 4".
  for (int i = 0; i < 5; ++i) {
    test::write_text(paths.hashcache, "damaged " + std::to_string(i));
    auto aside = set_aside_by_a_writer(paths);
    ASSERT_TRUE(aside && *aside);
    EXPECT_EQ(set_aside_hashcaches(paths).back(), **aside);
  }
  std::vector<std::string> kept;
  for (const fs::path& p : set_aside_hashcaches(paths)) kept.push_back(test::read_text(p));
  EXPECT_EQ(kept, (std::vector<std::string>{"damaged 2", "damaged 3", "damaged 4"}));
}

// The count behind the time of a name is a number: the tenth of one second
// is newer than the second. A name of another form is not one of ours.
TEST_F(HashCacheTest, SetAsideCachesAreOrderedByTheirTimeAndCount) {
  // The counts sort as numbers, so -10 comes after -9. Against the new set-aside, -2 is the oldest
  // and is removed. "damaged-notes" does not have the name form, so it is neither listed nor
  // removed.
  const std::string old = "hashcache.json.damaged-20200101-000000";
  for (const char* count : {"-2", "-9", "-10"}) test::write_text(dir / (old + count), count);
  test::write_text(dir / "hashcache.json.damaged-notes", "mine");
  test::write_text(paths.hashcache, "damaged");
  auto aside = set_aside_by_a_writer(paths);
  ASSERT_TRUE(aside && *aside);
  EXPECT_EQ(set_aside_hashcaches(paths),
            (std::vector<fs::path>{dir / (old + "-9"), dir / (old + "-10"), **aside}));
  EXPECT_EQ(test::read_text(dir / "hashcache.json.damaged-notes"), "mine");
}

}  // namespace
}  // namespace tw
