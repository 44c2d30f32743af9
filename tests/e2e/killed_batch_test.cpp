// kill -9 of a `watch` halfway through the first versions of many files,
// whose hash-cache entries wait in memory: no version is lost, the next
// pass makes no second version of any, and the cache ends naming each
// document's newest version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/lists/hashcache.h"
#include "core/support/sha256.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/subreaper.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

constexpr int kFiles = 40;

// Versions the trace names as committed.
int committed(const fs::path& trace) {
  std::error_code ec;
  if (!fs::exists(trace, ec)) return 0;
  std::istringstream lines(read_text(trace));
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string ms, event;
    words >> ms >> event;
    if (event == "committed" || event == "committed-late") ++n;
  }
  return n;
}

// Waits for every child of this process, orphaned Fossil runs included; a
// limit only keeps a broken build from hanging.
void reap_all() {
  const bool all = eventually([] {
    // Reaps whatever ended since the last look.
    pid_t got = 0;
    do {
      int status = 0;
      got = ::waitpid(-1, &status, WNOHANG);
    } while (got > 0);
    return got < 0 && errno == ECHILD;
  });
  if (!all) ADD_FAILURE() << "a child never ended";
}

class KilledBatch : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
    for (int i = 0; i < kFiles; ++i) {
      files_.push_back(docs_ / ("n" + std::to_string(i) + ".md"));
      write_text(files_.back(), "note " + std::to_string(i) + "\n");
    }
  }

  // Starts `watch` of the documents and kills it once half of them have a
  // version, and (when `entries_waiting`) some of those versions have no
  // hash-cache entry written yet. False when it ended before that.
  bool kill_watch_halfway(bool entries_waiting) {
    platform::ChildSpec spec;
    spec.program = tarnwick_bin().string();
    spec.args = {"watch", docs_.string()};
    spec.env_set = {{"TARNWICK_TRACE", trace_.string()}};
    auto watch = platform::spawn_detached(spec, platform::DetachedStreams::null);
    if (!watch) {
      ADD_FAILURE() << watch.error().render();
      return false;
    }
    bool killed = false;
    for (int i = 0; i < 60000 && !killed; ++i) {
      int status = 0;
      if (::waitpid(*watch, &status, WNOHANG) == *watch) break;
      auto written = load_hashcache(paths_);
      const int done = committed(trace_);
      if (done >= kFiles / 2 &&
          (!entries_waiting || (written && static_cast<int>(written->size()) < done))) {
        killed = ::kill(*watch, SIGKILL) == 0;
      }
      std::this_thread::sleep_for(2ms);
    }
    reap_all();
    return killed;
  }

  Sandbox sb_;
  const VaultPaths paths_ = vault_paths(sb_.data());
  const fs::path docs_ = fs::canonical(sb_.root()) / "docs";
  const fs::path trace_ = sb_.root() / "trace";
  std::vector<fs::path> files_;
  Subreaper subreaper_;
};

TEST_F(KilledBatch, NoVersionIsLostOrMadeTwiceAndTheCacheEndsAtTheNewest) {
  // Halfway, with versions whose entries wait in memory.
  ASSERT_TRUE(kill_watch_halfway(true)) << "watch ended before half its files were recorded";
  const int before_kill = committed(trace_);
  ASSERT_LT(before_kill, kFiles);
  // Versions stored without their entries: the case this is about. Entries
  // the batch wrote at an interval are there; the rest were lost with it.
  auto left = load_hashcache(paths_);
  ASSERT_TRUE(left) << left.error().render();
  EXPECT_LT(static_cast<int>(left->size()), before_kill);

  // The next passes: `watch` finds every file registered already, `scan`
  // records what is not in the cache.
  RunResult again = run_program(tarnwick_bin(), {"watch", docs_.string()});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  RunResult scan = run_program(tarnwick_bin(), {"scan"});
  EXPECT_EQ(scan.exit_code, 0) << scan.out << scan.err;

  auto cache = load_hashcache(paths_);
  ASSERT_TRUE(cache) << cache.error().render();
  EXPECT_EQ(cache->size(), static_cast<size_t>(kFiles));
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const std::string key = *vault_key(paths_, file);
    auto history = fossil_file_history(paths_.checkout, key);
    ASSERT_TRUE(history) << history.error().render();
    EXPECT_EQ(history->size(), 1u);
    auto newest = fossil_cat(paths_.checkout, key_to_native_path(key), "tip");
    ASSERT_TRUE(newest) << newest.error().render();
    EXPECT_EQ(*newest, read_text(file));
    ASSERT_EQ(cache->count(key), 1u);
    const FileStat& entry = cache->at(key);
    EXPECT_EQ(entry.head_hash, sha256_hex(*newest));
    const auto info = platform::file_info(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(entry.size, info->size);
    EXPECT_EQ(entry.mtime_s, static_cast<uint64_t>(info->mtime_s));
    EXPECT_EQ(entry.mtime_ns, static_cast<uint64_t>(info->mtime_ns));
  }
  // One check-in per file, and the repository's own first one.
  auto checkins = fossil_sql(paths_.checkout, "SELECT count(*) FROM event WHERE type='ci'");
  ASSERT_TRUE(checkins) << checkins.error().render();
  EXPECT_EQ(std::stoi(*checkins), kFiles + 1);

  // Settled: a further scan finds every file unchanged.
  RunResult settled = run_program(tarnwick_bin(), {"scan"});
  EXPECT_EQ(settled.exit_code, 0) << settled.err;
  EXPECT_NE(settled.out.find("补录 0 无变化 " + std::to_string(kFiles)), std::string::npos)
      << settled.out;

  RunResult integrity = run_program("/usr/bin/fossil", {"test-integrity"}, {}, {}, paths_.checkout);
  EXPECT_EQ(integrity.exit_code, 0) << integrity.out << integrity.err;
  EXPECT_NE(integrity.out.find("integrity-check: ok"), std::string::npos) << integrity.out;
}

// The same kill, then `watch` again on its own: it finishes the baselines
// the killed one never reached and counts them on a line of their own after
// the summary, whose counters hold the newly registered files alone.
TEST_F(KilledBatch, WatchingAgainFinishesWhatTheKilledWatchLeft) {
  ASSERT_TRUE(kill_watch_halfway(false)) << "watch ended before half its files were recorded";
  // Counted in the repository: a commit may have ended after the trace's last line.
  int stored = 0;
  for (const fs::path& file : files_) {
    auto history = fossil_file_history(paths_.checkout, *vault_key(paths_, file));
    ASSERT_TRUE(history) << history.error().render();
    stored += history->empty() ? 0 : 1;
  }
  ASSERT_LT(stored, kFiles);
  // A file that came meanwhile is newly registered: the only one the summary counts.
  files_.push_back(docs_ / "z-new.md");
  write_text(files_.back(), "new\n");

  RunResult again = run_program(tarnwick_bin(), {"watch", docs_.string()});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  const std::string left = std::to_string(kFiles - stored);
  EXPECT_EQ(again.out, "○ 已在守望名单 " + docs_.string() +
                           ":补扫新登记 1 / 存证 1 / 无变化 0\n"
                           "  补录上次未完成的基线:存证 " +
                           left + " / 无变化 0 / 失败 0\n");
  for (const fs::path& file : files_) {
    auto history = fossil_file_history(paths_.checkout, *vault_key(paths_, file));
    ASSERT_TRUE(history) << history.error().render();
    EXPECT_EQ(history->size(), 1u) << file;
  }
}

}  // namespace
}  // namespace tw::test
