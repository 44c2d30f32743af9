// Recording with the real Fossil in an isolated vault.
#include "core/record/record.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_runner.h"
#include "core/lists/hashcache.h"
#include "core/support/sha256.h"
#include "core/vault/vault_key.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::read_text;
using test::write_text;

class RecordTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    sb_.env().set("TARNWICK_TRACE", (sb_.root() / "trace").string());
  }

  // The stored contents of every version of `p`, oldest first.
  std::vector<std::string> versions(const fs::path& p) {
    const std::string key = key_of(p);
    auto rows = fossil_sql(paths_.checkout,
                           "SELECT blob.uuid FROM mlink JOIN blob ON mlink.mid=blob.rid JOIN "
                           "filename ON filename.fnid=mlink.fnid WHERE mlink.fid>0 AND "
                           "filename.name='" +
                               key + "' ORDER BY mlink.mid");
    EXPECT_TRUE(rows) << rows.error().render();
    std::vector<std::string> out;
    size_t start = 0;
    while (rows && start < rows->size()) {
      const size_t end = rows->find('\n', start);
      auto bytes =
          fossil_cat(paths_.checkout, key_to_native_path(key), rows->substr(start, end - start));
      EXPECT_TRUE(bytes);
      out.push_back(bytes ? *bytes : "");
      start = end + 1;
    }
    return out;
  }

  // Trace events for `p`, in order.
  std::vector<std::string> trace_events(const fs::path& p) {
    std::vector<std::string> events;
    const std::string key = key_of(p);
    std::istringstream lines(read_text(sb_.root() / "trace"));
    for (std::string line; std::getline(lines, line);) {
      const size_t a = line.find(' ');
      const size_t b = line.rfind(' ');
      if (line.substr(b + 1) == key) events.push_back(line.substr(a + 1, b - a - 1));
    }
    return events;
  }

  FileStat entry(const fs::path& p) { return load_hashcache(paths_)->at(key_of(p)); }

  void set_interval(int seconds) {
    write_text(paths_.config, "[record]\nmin_interval_sec = " + std::to_string(seconds) + "\n");
  }
};

TEST_F(RecordTest, FirstRecordCommitsAndARepeatTakesTheFastPathWithoutTheLock) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "hello\n");
  ASSERT_EQ(*record_file(paths_, doc, "manual", std::nullopt), true);
  // Something in place of the lock makes anything but the fast path fail.
  fs::create_directory(sb_.data() / "lock");
  auto again = record_file(paths_, doc, "manual", std::nullopt);
  ASSERT_TRUE(again) << again.error().render();
  EXPECT_FALSE(*again);
  fs::remove(sb_.data() / "lock");
  // The unchanged file is not even read, though the trace tells its steps in
  // their usual order.
  EXPECT_EQ(trace_events(doc),
            (std::vector<std::string>{"start", "snapshot", "locked", "added", "committed", "start",
                                      "snapshot", "skip-fastpath"}));
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"hello\n"}));
  const FileStat st = entry(doc);
  EXPECT_EQ(st.sha256, st.head_hash);
  EXPECT_TRUE(st.last_commit_unix.has_value());
}

TEST_F(RecordTest, TouchWithoutChangeRefreshesTheEntryThroughGateTwo) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "same\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  FileStat before = entry(doc);
  before.last_commit_unix = 12345;  // must survive gate two untouched
  auto cache = *load_hashcache(paths_);
  cache[key_of(doc)] = before;
  ASSERT_TRUE(save_hashcache(paths_, cache, test::held_lock(paths_.root)));

  write_text(doc, "same\n");  // new modification time, same bytes
  EXPECT_FALSE(*record_file(paths_, doc, "manual", std::nullopt));
  EXPECT_EQ(trace_events(doc).back(), "skip-gate2");
  EXPECT_EQ(entry(doc).last_commit_unix, 12345u);
  EXPECT_FALSE(*record_file(paths_, doc, "manual", std::nullopt));
  EXPECT_EQ(trace_events(doc).back(), "skip-fastpath");
  EXPECT_EQ(versions(doc).size(), 1u);
}

TEST_F(RecordTest, TwoSavesOfTheSameSizeWithinOneSecondAreTwoVersions) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "aaaa");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  write_text(doc, "bbbb");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  write_text(doc, "cccc");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
}

TEST_F(RecordTest, SizeLimitIsSixteenMebibytesInclusive) {
  const fs::path at_limit = docs_ / "big.txt";
  const fs::path over = docs_ / "bigger.txt";
  write_text(at_limit, std::string(kMaxRecordBytes, 'x'));
  write_text(over, std::string(kMaxRecordBytes + 1, 'x'));
  auto ok = record_file(paths_, at_limit, "manual", std::nullopt);
  ASSERT_TRUE(ok) << ok.error().render();
  EXPECT_TRUE(*ok);
  auto refused = record_file(paths_, over, "manual", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "文件超过 16MB 记录上限:" + fs::canonical(over).string());
}

TEST_F(RecordTest, RefusalsNameThePath) {
  struct Case {
    fs::path path;
    std::string prefix;
  };
  write_text(docs_ / "image.png", "x");
  for (const Case& c : {Case{docs_ / "image.png", "仅支持纯文本文件(md/txt/log/csv/json 等):"},
                        Case{docs_ / "missing.md", "文件不存在:"}}) {
    auto r = record_file(paths_, c.path, "manual", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.prefix + c.path.string());
  }
}

TEST_F(RecordTest, ThrottledExternalChangeIsHeldBackThenCommittedByAnotherSource) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "one\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  write_text(doc, "two\n");
  EXPECT_FALSE(*record_file(paths_, doc, "external", std::nullopt));
  EXPECT_EQ(trace_events(doc).back(), "skip-throttle");
  ASSERT_TRUE(entry(doc).skipped.has_value());
  EXPECT_EQ(entry(doc).skipped->hash, entry(doc).skipped->hash);

  // The held-back content is recorded by a source that is never throttled.
  EXPECT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  EXPECT_FALSE(entry(doc).skipped.has_value());
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"one\n", "two\n"}));
}

TEST_F(RecordTest, IntervalZeroNeverThrottles) {
  set_interval(0);
  const fs::path doc = docs_ / "n.md";
  for (const char* text : {"a\n", "b\n", "c\n"}) {
    write_text(doc, text);
    EXPECT_TRUE(*record_file(paths_, doc, "external", std::nullopt));
  }
  EXPECT_EQ(versions(doc).size(), 3u);
}

TEST_F(RecordTest, PreSaveRepeatingHeldBackContentIsDropped) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "one\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  write_text(doc, "two\n");
  ASSERT_FALSE(*record_file(paths_, doc, "vantrel-edit", std::nullopt));  // held back
  write_text(doc, "two\n");  // saved again, same content
  EXPECT_FALSE(*record_file(paths_, doc, "vantrel-pre-save", std::nullopt));
  EXPECT_EQ(trace_events(doc).back(), "skip-presave-defer");
  write_text(doc, "three\n");
  EXPECT_TRUE(*record_file(paths_, doc, "vantrel-pre-save", std::nullopt));
}

TEST_F(RecordTest, NothingChangedInFossilWritesTheEntryWithoutANewCommitTime) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "kept\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  auto cache = load_hashcache(paths_);
  ASSERT_TRUE(cache);
  FileStat& stat = (*cache)[key_of(doc)];
  stat.head_hash = std::string(64, '0');  // the cache lost track of the content
  stat.last_commit_unix = 12345;
  ASSERT_TRUE(save_hashcache(paths_, *cache, test::held_lock(paths_.root)));
  write_text(doc, "kept\n");
  auto r = record_file(paths_, doc, "manual", std::nullopt);
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_FALSE(*r);
  EXPECT_EQ(trace_events(doc).back(), "committed");
  // No version was made, so the throttle still counts from the last one.
  EXPECT_EQ(entry(doc).last_commit_unix, 12345u);
  EXPECT_EQ(entry(doc).head_hash, sha256_hex("kept\n"));
  EXPECT_EQ(versions(doc).size(), 1u);
}

TEST_F(RecordTest, NoteAndSourceFormTheComment) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "x\n");
  ASSERT_TRUE(*record_file(paths_, doc, "vantrel-edit", std::string("第一稿")));
  auto comment = fossil_sql(
      paths_.checkout, "SELECT comment FROM event WHERE type='ci' ORDER BY objid DESC LIMIT 1");
  ASSERT_TRUE(comment);
  EXPECT_EQ(*comment, "[vantrel-edit] " + key_of(doc) + "\n第一稿\n");
}

TEST_F(RecordTest, AChangeDuringRecordingIsDatedAtTheSnapshotAndLeftForTheNextPass) {
  const fs::path doc = docs_ / "n.md";
  const fs::path log = sb_.root() / "fossil-args";
  // Appends to the document when Fossil is asked to add it, then runs the
  // real Fossil: the document changes between snapshot and commit.
  test::write_script(sb_.root() / "fossil-wrapper", "echo \"$@\" >> '" + log.string() +
                                                        "'\n"
                                                        "if [ \"$1\" = add ]; then echo late >> '" +
                                                        doc.string() +
                                                        "'; fi\n"
                                                        "exec /usr/bin/fossil \"$@\"\n");
  write_text(doc, "early\n");
  sb_.env().set("TARNWICK_FOSSIL", (sb_.root() / "fossil-wrapper").string());
  auto r = record_file(paths_, doc, "manual", std::nullopt);
  sb_.env().unset("TARNWICK_FOSSIL");
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_TRUE(*r);
  EXPECT_EQ(trace_events(doc).back(), "committed-late");
  EXPECT_NE(read_text(log).find("--date-override"), std::string::npos);
  // The version counts for the throttle; the entry holds the snapshot, which
  // the file no longer matches.
  const FileStat entry = load_hashcache(paths_)->at(key_of(doc));
  EXPECT_TRUE(entry.last_commit_unix.has_value());
  EXPECT_EQ(entry.size, 6u);

  // The next pass records what the document holds now.
  EXPECT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"early\n", "early\nlate\n"}));
}

TEST_F(RecordTest, ATraceFileInAMissingFolderIsIgnored) {
  sb_.env().set("TARNWICK_TRACE", (sb_.root() / "no" / "such" / "trace").string());
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "x\n");
  EXPECT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  EXPECT_FALSE(fs::exists(sb_.root() / "no"));
}

// The hash cache only saves work: a damaged one is set aside under the lock,
// said once, and recording goes on with an empty cache, alone or in a batch.
TEST_F(RecordTest, ADamagedHashCacheIsSetAsideAndTheRecordGoesOn) {
  const fs::path doc = docs_ / "n.md";
  for (const RecorderUse use : {RecorderUse::single, RecorderUse::batch}) {
    SCOPED_TRACE(use == RecorderUse::single ? "single" : "batch");
    write_text(doc, use == RecorderUse::single ? "x\n" : "y\n");
    write_text(paths_.hashcache, "{broken");
    std::vector<std::string> told;
    std::vector<fs::path> aside;
    {
      Recorder recorder(paths_, use);
      recorder.on_notice([&](const std::string& m) { told.push_back(m); });
      auto r = recorder.record(doc, "manual", std::nullopt);
      ASSERT_TRUE(r) << r.error().render();
      EXPECT_TRUE(*r);
      ASSERT_TRUE(recorder.finish());
      aside = set_aside_hashcaches(paths_);
      ASSERT_FALSE(aside.empty());
      EXPECT_EQ(told, std::vector<std::string>{hashcache_set_aside_notice(aside.back())});
    }
    EXPECT_EQ(read_text(aside.back()), "{broken");
    EXPECT_EQ(entry(doc).head_hash, sha256_hex(read_text(doc)));
    EXPECT_FALSE(fs::exists(sb_.data() / "lock"));
  }
  EXPECT_EQ(set_aside_hashcaches(paths_).size(), 2u);
}

// A cache our own recording wrote and someone else then changed, in place or
// as a new file, with a repeated key or a damaged entry, is damaged too: set
// aside as it was found, whichever entry the next record needs.
TEST_F(RecordTest, ACacheChangedByAnotherProgramAfterOurWriteIsSetAside) {
  const fs::path a = docs_ / "a.md";
  const fs::path b = docs_ / "b.md";
  write_text(a, "a\n");
  write_text(b, "b\n");
  ASSERT_TRUE(*record_file(paths_, a, "manual", std::nullopt));
  ASSERT_TRUE(*record_file(paths_, b, "manual", std::nullopt));
  const std::string ours = read_text(paths_.hashcache);
  const std::string key_a = key_of(a), key_b = key_of(b);
  std::string repeated = ours;
  repeated.replace(repeated.find(key_b), key_b.size(), key_a);
  std::string damaged = ours;
  damaged.replace(damaged.find("\"mtime_ns\""), 10, "\"mtime_NS\"");
  std::string content = "a\n";
  size_t set_aside = 0;
  for (const std::string& text : {repeated, damaged}) {
    for (const bool in_place : {true, false}) {
      SCOPED_TRACE(text + (in_place ? " in place" : " replaced"));
      if (in_place) {
        write_text(paths_.hashcache, text);
      } else {
        write_text(sb_.root() / "other.json", text);
        fs::rename(sb_.root() / "other.json", paths_.hashcache);
      }
      content += "more\n";
      write_text(a, content);
      auto r = record_file(paths_, a, "manual", std::nullopt);
      ASSERT_TRUE(r) << r.error().render();
      EXPECT_TRUE(*r);
      const auto aside = set_aside_hashcaches(paths_);
      // Only the newest few are kept.
      ASSERT_EQ(aside.size(), std::min(++set_aside, kKeptSetAsideHashcaches));
      EXPECT_EQ(read_text(aside.back()), text);
      EXPECT_EQ(entry(a).head_hash, sha256_hex(content));
      EXPECT_FALSE(fs::exists(sb_.data() / "lock"));
    }
  }
}

// Another program damages the cache while Fossil commits: the version is
// stored, so the write after the commit sets the damaged cache aside, as the
// reads before it would, and the recording succeeds with the entry in a fresh
// cache; whether it splices one entry or holds the whole cache, whether the
// file is rewritten in place or replaced.
TEST_F(RecordTest, ACacheDamagedWhileFossilCommitsIsSetAsideAndTheVersionIsReported) {
  const fs::path doc = docs_ / "n.md";
  const fs::path damage = sb_.root() / "damage";
  auto fossil = platform::resolve_program("fossil");
  ASSERT_TRUE(fossil) << fossil.error().render();
  const std::string cache = "'" + paths_.hashcache.string() + "'";
  const std::string in_place = "cat '" + damage.string() + "' > " + cache;
  const std::string replaced = "cp '" + damage.string() + "' '" + (sb_.root() / "copy").string() +
                               "' && mv '" + (sb_.root() / "copy").string() + "' " + cache;
  write_text(docs_ / "other.md", "o\n");
  ASSERT_TRUE(*record_file(paths_, docs_ / "other.md", "manual", std::nullopt));
  std::string content;
  int n = 0;
  for (const RecorderUse use : {RecorderUse::single, RecorderUse::batch}) {
    // As our writer leaves it, or in another layout (read whole).
    for (const bool as_written : {true, false}) {
      for (const std::string& how : {in_place, replaced}) {
        SCOPED_TRACE(fmt::format("{} {} {}", use == RecorderUse::single ? "single" : "batch",
                                 as_written ? "as written" : "other layout", how));
        auto before = load_hashcache(paths_);
        ASSERT_TRUE(before) << before.error().render();
        ASSERT_TRUE(save_hashcache(paths_, *before, test::held_lock(paths_.root)));
        if (!as_written) write_text(paths_.hashcache, read_text(paths_.hashcache) + "\n");
        const std::string damaged = "{\"damaged\": " + std::to_string(++n);
        write_text(damage, damaged);
        const fs::path wrapper = sb_.root() / ("fossil-damaging-" + std::to_string(n));
        test::write_script(wrapper, "if [ \"$1\" = commit ]; then " + how + "; fi\nexec '" +
                                        *fossil + "' \"$@\"\n");
        content += std::to_string(n) + "\n";
        write_text(doc, content);
        sb_.env().set("TARNWICK_FOSSIL", wrapper.string());
        {
          Recorder recorder(paths_, use);
          auto r = recorder.record(doc, "manual", std::nullopt);
          ASSERT_TRUE(r) << r.error().render();
          EXPECT_TRUE(*r);
          ASSERT_TRUE(recorder.finish());
        }
        sb_.env().unset("TARNWICK_FOSSIL");
        EXPECT_EQ(versions(doc).back(), content);
        const auto aside = set_aside_hashcaches(paths_);
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(read_text(aside.back()), damaged);
        EXPECT_EQ(entry(doc).head_hash, sha256_hex(content));
        EXPECT_FALSE(fs::exists(sb_.data() / "lock"));
      }
    }
  }
}

// A cache that exists but cannot be opened (another owner's, mode 000; here
// a loop of links, which stops the superuser too) is not an empty one: the
// recording fails naming it, alone or in a batch, and nothing replaces it.
TEST_F(RecordTest, ACacheThatCannotBeOpenedFailsTheRecordAndIsLeftAlone) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "x\n");
  fs::remove(paths_.hashcache);
  fs::create_symlink("hashcache.json", paths_.hashcache);
  const std::string message = "读 hashcache.json 失败:" + paths_.hashcache.string();
  for (RecorderUse use : {RecorderUse::single, RecorderUse::batch}) {
    auto r = Recorder(paths_, use).record(doc, "manual", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), message);
  }
  EXPECT_TRUE(fs::is_symlink(paths_.hashcache));
  EXPECT_TRUE(versions(doc).empty());
  EXPECT_FALSE(fs::exists(sb_.data() / "lock"));
}

// A recording whose lock is taken over while Fossil commits (by hand, or by
// an older program that judged it by its age) writes no hash-cache entry and
// fails, so it never puts back what its successor changed; the next pass
// brings the entry up to date.
TEST_F(RecordTest, ARecordingThatLostItsLockWritesNoHashCacheEntryAndFails) {
  const fs::path doc = docs_ / "n.md";
  const fs::path lock = sb_.data() / "lock";
  write_text(docs_ / "other.md", "o\n");
  ASSERT_TRUE(*record_file(paths_, docs_ / "other.md", "manual", std::nullopt));
  auto fossil = platform::resolve_program("fossil");
  ASSERT_TRUE(fossil) << fossil.error().render();
  const fs::path wrapper = sb_.root() / "fossil-taken-over";
  test::write_script(wrapper, "if [ \"$1\" = commit ]; then printf 'successor 1 1' > '" +
                                  lock.string() + "'; fi\nexec '" + *fossil + "' \"$@\"\n");
  sb_.env().set("TARNWICK_FOSSIL", wrapper.string());
  for (RecorderUse use : {RecorderUse::single, RecorderUse::batch}) {
    SCOPED_TRACE(use == RecorderUse::single ? "single" : "batch");
    write_text(doc, use == RecorderUse::single ? "one\n" : "two\n");
    const std::string before = read_text(paths_.hashcache);
    auto r = Recorder(paths_, use).record(doc, "manual", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), "写 hashcache 失败: vault 写锁 " + lock.string() +
                                      " 已被另一进程接管,放弃写入以免覆盖对方的改动");
    EXPECT_EQ(read_text(paths_.hashcache), before);
    // The successor's lock stays its own.
    EXPECT_EQ(read_text(lock), "successor 1 1");
    fs::remove(lock);
  }
  sb_.env().unset("TARNWICK_FOSSIL");
  auto next = record_file(paths_, doc, "manual", std::nullopt);
  ASSERT_TRUE(next) << next.error().render();
  EXPECT_EQ(entry(doc).head_hash, sha256_hex("two\n"));
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"one\n", "two\n"}));
}

TEST_F(RecordTest, ABatchReadsTheCacheOnceAndSeesAnotherProcesssRewrite) {
  const fs::path a = docs_ / "a.md";
  const fs::path b = docs_ / "b.md";
  write_text(a, "a\n");
  write_text(b, "b\n");
  Recorder batch(paths_, RecorderUse::batch);
  ASSERT_TRUE(*batch.record(a, "scan", std::nullopt));
  // Another process records b meanwhile, rewriting the cache.
  ASSERT_TRUE(*record_file(paths_, b, "manual", std::nullopt));
  write_text(a, "a2\n");
  ASSERT_TRUE(*batch.record(a, "scan", std::nullopt));
  // The batch's write, at its end, kept the other process's entry.
  ASSERT_TRUE(batch.finish());
  auto cache = load_hashcache(paths_);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->count(key_of(b)), 1u);
  EXPECT_EQ(cache->at(key_of(a)).head_hash, sha256_hex("a2\n"));
  // And its shortcut sees b as the other process left it.
  EXPECT_FALSE(*batch.record(b, "scan", std::nullopt));
  EXPECT_EQ(trace_events(b).back(), "skip-fastpath");
}

TEST_F(RecordTest, ACommitThatFossilRolledBackIsAFailureAndLeavesTheCacheAlone) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "one\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  const std::string cache_before = read_text(paths_.hashcache);
  // As on a full disk: Fossil names the version, then its final COMMIT fails
  // and everything is rolled back.
  test::write_script(sb_.root() / "fossil-full",
                     "if [ \"$1\" = commit ]; then echo 'New_Version: "
                     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'; "
                     "echo 'SQLITE_FULL: database or disk is full' >&2; exit 1; fi\n"
                     "exec /usr/bin/fossil \"$@\"\n");
  write_text(doc, "two\n");
  sb_.env().set("TARNWICK_FOSSIL", (sb_.root() / "fossil-full").string());
  auto r = record_file(paths_, doc, "manual", std::nullopt);
  sb_.env().unset("TARNWICK_FOSSIL");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "fossil commit 失败: SQLITE_FULL: database or disk is full");
  EXPECT_EQ(read_text(paths_.hashcache), cache_before);

  // Once there is room again, the content is stored, not taken as known.
  auto again = record_file(paths_, doc, "manual", std::nullopt);
  ASSERT_TRUE(again) << again.error().render();
  EXPECT_TRUE(*again);
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"one\n", "two\n"}));
}

TEST_F(RecordTest, NamesReservedOnWindowsAreRecorded) {
  for (const char* rel : {"con/aux.md", "LPT1.txt", "aux/Nul.md", "com9.log"}) {
    const fs::path doc = docs_ / rel;
    fs::create_directories(doc.parent_path());
    write_text(doc, std::string(rel) + "\n");
    auto r = record_file(paths_, doc, "manual", std::nullopt);
    ASSERT_TRUE(r) << rel << ": " << r.error().render();
    EXPECT_TRUE(*r) << rel;
    EXPECT_EQ(versions(doc), (std::vector<std::string>{std::string(rel) + "\n"}));
  }
}

TEST_F(RecordTest, NothingInsideTheDataFolderIsRecorded) {
  write_text(paths_.root / "notes.md", "x\n");
  const std::string cache_before = read_text(paths_.hashcache);
  fs::create_directories(paths_.checkout / "home");
  write_text(paths_.checkout / "home" / "a.md", "x\n");
  fs::create_directory_symlink(paths_.root, sb_.root() / "data-link");
  for (const fs::path& p : {paths_.root / "notes.md", paths_.checkout / "home" / "a.md",
                            sb_.root() / "data-link" / "notes.md"}) {
    auto r = record_file(paths_, p, "manual", std::nullopt);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message(),
              fmt::format("拒绝记录数据目录内的路径:{}(数据目录 {})", fs::canonical(p).string(),
                          fs::canonical(paths_.root).string()));
  }
  EXPECT_EQ(read_text(paths_.hashcache), cache_before);
}

TEST_F(RecordTest, AFifoIsRefusedWithoutBlockingAndAFolderWhereItIsRead) {
  const fs::path fifo = docs_ / "p.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = record_file(paths_, fifo, "manual", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "不是普通文件:" + fifo.string());

  const fs::path folder = docs_ / "f.md";
  fs::create_directory(folder);
  r = record_file(paths_, folder, "manual", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "读取失败:" + folder.string() + ": Is a directory");
  EXPECT_EQ(trace_events(folder), std::vector<std::string>{"start"});
}

TEST_F(RecordTest, AVersionAfterAClockThatWasAheadComesAfterIt) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "from the future\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  // The first version was made while the clock read two hours ahead.
  const auto ahead = std::chrono::system_clock::now() + std::chrono::hours(2);
  write_text(shadow_path(paths_, key_of(doc)), "from the future, amended\n");
  ASSERT_TRUE(fossil_commit(paths_.checkout, key_to_native_path(key_of(doc)), "[manual] x", ahead));

  write_text(doc, "now\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  auto newest = fossil_sql(paths_.checkout,
                           "SELECT blob.uuid FROM event JOIN blob ON blob.rid=event.objid "
                           "WHERE event.type='ci' ORDER BY event.mtime DESC LIMIT 1");
  ASSERT_TRUE(newest);
  auto bytes = fossil_cat(paths_.checkout, key_to_native_path(key_of(doc)),
                          newest->substr(0, newest->find('\n')));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "now\n");
}

TEST_F(RecordTest, AnOlderVaultLosesTheWholeCheckoutChecksumAtItsFirstRecord) {
  const auto setting = [&] {
    auto value = fossil_sql(paths_.checkout, "SELECT value FROM config WHERE name='repo-cksum'");
    return value ? *value : "error: " + value.error().render();
  };
  ASSERT_TRUE(fossil_run(paths_.checkout, {"settings", "repo-cksum", "1"}));
  ASSERT_EQ(setting(), "1\n");
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "x\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  EXPECT_EQ(setting(), "0\n");
}

TEST_F(RecordTest, AManagedDocumentIsCommittedWithoutAnAdd) {
  const fs::path doc = docs_ / "n.md";
  const fs::path log = sb_.root() / "fossil-args";
  test::write_script(sb_.root() / "fossil-wrapper",
                     "echo \"$1\" >> '" + log.string() + "'\nexec /usr/bin/fossil \"$@\"\n");
  sb_.env().set("TARNWICK_FOSSIL", (sb_.root() / "fossil-wrapper").string());
  write_text(doc, "one\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  write_text(doc, "two\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  sb_.env().unset("TARNWICK_FOSSIL");
  EXPECT_EQ(read_text(log), "add\ncommit\ncommit\n");
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"one\n", "two\n"}));
}

TEST_F(RecordTest, ADocumentFossilNoLongerManagesIsAddedAgain) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "one\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  // Removed in Fossil while its cache entry stayed.
  const std::string file = key_to_native_path(key_of(doc));
  ASSERT_TRUE(fossil_rm(paths_.checkout, file));
  ASSERT_TRUE(fossil_commit(paths_.checkout, file, "[scan] gone", std::nullopt));
  write_text(doc, "back\n");
  auto r = record_file(paths_, doc, "manual", std::nullopt);
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_TRUE(*r);
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"one\n", "back\n"}));
}

// A deletion interrupted between Fossil's "rm" and its commit leaves the
// removal pending while the cache entry stays: the next recording must store
// the content, not commit the pending removal.
TEST_F(RecordTest, ARemovalLeftPendingIsUndoneByTheNextRecording) {
  const fs::path doc = docs_ / "n.md";
  write_text(doc, "one\n");
  ASSERT_TRUE(*record_file(paths_, doc, "manual", std::nullopt));
  ASSERT_TRUE(fossil_rm(paths_.checkout, key_to_native_path(key_of(doc))));
  write_text(doc, "two\n");
  auto r = record_file(paths_, doc, "manual", std::nullopt);
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_TRUE(*r);
  EXPECT_EQ(versions(doc), (std::vector<std::string>{"one\n", "two\n"}));
}

TEST_F(RecordTest, KeysWithOddCharactersAreRecorded) {
  for (const char* name : {"-dash.md", "it's here.md", "a|b.md"}) {
    const fs::path doc = docs_ / name;
    write_text(doc, std::string(name) + "\n");
    auto r = record_file(paths_, doc, "manual", std::nullopt);
    ASSERT_TRUE(r) << name << ": " << r.error().render();
    EXPECT_TRUE(*r) << name;
  }
}

}  // namespace
}  // namespace tw
