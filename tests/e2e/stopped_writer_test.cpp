// A `record` stopped (Ctrl-Z) while it holds the vault lock, its lock made
// to look old: the records started meanwhile wait for it instead of taking
// the lock over, none fails, and once it goes on every hash-cache entry names
// its document's newest version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/fossil/fossil_commands.h"
#include "core/lists/hashcache.h"
#include "core/support/sha256.h"
#include "core/vault/vault_paths.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

constexpr int kSmall = 5;

// About 14 MiB of text that shares nothing with anything stored.
std::string large_text() {
  std::mt19937_64 random(75);
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  text.reserve(14u << 20);
  while (text.size() < (14u << 20)) {
    for (int i = 0; i < 99; ++i) text += digits[random() % 36];
    text += '\n';
  }
  return text;
}

// The file's text, or nothing when it cannot be read.
std::string text_if_any(const fs::path& path) {
  try {
    return read_text(path);
  } catch (...) {
    return "";
  }
}

bool still_running(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Whether `count` waiters stand in the lock's line in `root`, each seen to
// renew its ticket after it was first seen: a waiter renews it on every turn
// of its wait, so each has gone on waiting at least a turn.
bool in_line_a_turn_later(const fs::path& root, size_t count) {
  std::map<fs::path, fs::file_time_type> first;
  std::set<fs::path> renewed;
  return eventually([&] {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->path().filename().string().starts_with("lock.q-")) continue;
      std::error_code gone;
      const auto time = fs::last_write_time(it->path(), gone);
      if (gone) continue;
      const auto [at, fresh] = first.emplace(it->path(), time);
      if (!fresh && at->second != time) renewed.insert(it->path());
    }
    return renewed.size() >= count;
  });
}

struct Hold {
  int64_t locked = -1;
  int64_t done = -1;  // the commit's end, just before the release
};

// Per repository key, when its recording took the lock and when it was done
// committing, from the trace lines "MS EVENT KEY".
std::map<std::string, Hold> holds(const fs::path& trace) {
  std::map<std::string, Hold> out;
  std::istringstream lines(fs::exists(trace) ? read_text(trace) : "");
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int64_t ms = 0;
    std::string event;
    std::string key;
    fields >> ms >> event >> key;
    if (event == "locked") out[key].locked = ms;
    if (event == "committed" || event == "committed-late") out[key].done = ms;
  }
  return out;
}

TEST(StoppedWriter, RecordsWaitForAStoppedHolderHoweverOldItsLockAndNoEntryGoesBack) {
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  const VaultPaths paths = vault_paths(sb.data());
  const fs::path docs = fs::canonical(sb.root()) / "docs";
  fs::create_directories(docs);
  const fs::path trace = sb.root() / "trace";
  const fs::path failures = sb.root() / "failures";
  const fs::path big = docs / "big.md";
  write_text(big, large_text());
  for (int i = 0; i < kSmall; ++i) {
    write_text(docs / ("small" + std::to_string(i) + ".md"), "small " + std::to_string(i) + "\n");
  }

  platform::ChildSpec spec;
  spec.program = tarnwick_bin().string();
  spec.args = {"record", big.string()};
  spec.env_set = {{"TARNWICK_TRACE", trace.string()}};
  auto writer = platform::spawn_detached(spec, platform::DetachedStreams::null);
  ASSERT_TRUE(writer.ok()) << writer.error().render();
  const pid_t pid = *writer;

  // Stopped, with the Fossil it runs, as Ctrl-Z stops a job, once it holds
  // the lock.
  const fs::path lock = paths.root / "lock";
  const std::string holder_mark = " " + std::to_string(pid) + " ";
  bool holding = false;
  eventually([&] {
    holding = text_if_any(lock).find(holder_mark) != std::string::npos;
    return holding || !still_running(pid);
  });
  ASSERT_TRUE(holding) << "the large record never held the lock";
  ASSERT_EQ(::kill(-pid, SIGSTOP), 0);
  const std::string held = read_text(lock);
  // A lock that looks older than any age a waiter might judge it by.
  const timespec old_times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), old_times, 0), 0);

  std::string script = "cd '" + docs.string() + "'\n";
  for (int i = 0; i < kSmall; ++i) {
    script += "( '" + tarnwick_bin().string() + "' record small" + std::to_string(i) +
              ".md >/dev/null 2>>'" + failures.string() + "' || echo fail >> '" +
              failures.string() + "' ) &\n";
  }
  script += "wait\n";
  platform::ChildSpec smalls;
  smalls.program = "/bin/sh";
  smalls.args = {"-c", script};
  // Their wait for a lock they cannot vouch for has run out from the start.
  smalls.env_set = {{"TARNWICK_TRACE", trace.string()}, {"TARNWICK_LOCK_WAIT_MS", "0"}};
  auto shell = platform::spawn_detached(smalls, platform::DetachedStreams::null);
  ASSERT_TRUE(shell.ok()) << shell.error().render();

  // Every one of them waits in line past that, and goes on waiting.
  EXPECT_TRUE(in_line_a_turn_later(paths.root, kSmall)) << "the small records did not wait";
  EXPECT_TRUE(still_running(*shell)) << "the small records did not wait";
  EXPECT_EQ(text_if_any(lock), held) << "the stopped holder's lock was taken over";
  ASSERT_EQ(::kill(-pid, SIGCONT), 0);

  const auto big_end = reap(pid, 240s);
  ASSERT_TRUE(big_end);
  EXPECT_TRUE(WIFEXITED(*big_end) && WEXITSTATUS(*big_end) == 0) << *big_end;
  const auto shell_end = reap(*shell, 240s);
  ASSERT_TRUE(shell_end);
  EXPECT_EQ(fs::exists(failures) ? read_text(failures) : "", "");

  // One holder at a time: the small records took the lock only after the
  // large one was done, and one after the other.
  const std::map<std::string, Hold> by_key = holds(trace);
  const std::string docs_key = docs.string().substr(1);
  ASSERT_EQ(by_key.size(), static_cast<size_t>(kSmall + 1));
  const Hold large = by_key.at(docs_key + "/big.md");
  ASSERT_GE(large.done, 0);
  std::vector<Hold> order;
  for (const auto& [key, hold] : by_key) {
    SCOPED_TRACE(key);
    ASSERT_GE(hold.locked, 0);
    ASSERT_GE(hold.done, hold.locked);
    order.push_back(hold);
  }
  std::sort(order.begin(), order.end(),
            [](const Hold& a, const Hold& b) { return a.locked < b.locked; });
  EXPECT_EQ(order.front().locked, large.locked);
  for (size_t i = 1; i < order.size(); ++i) EXPECT_GE(order[i].locked, order[i - 1].done);

  // Every entry names the newest version of its document, which is the file.
  auto cache = load_hashcache(paths);
  ASSERT_TRUE(cache) << cache.error().render();
  EXPECT_EQ(cache->size(), static_cast<size_t>(kSmall + 1));
  for (const auto& [key, entry] : *cache) {
    SCOPED_TRACE(key);
    auto newest = fossil_cat(paths.checkout, key_to_native_path(key), "tip");
    ASSERT_TRUE(newest) << newest.error().render();
    EXPECT_EQ(entry.head_hash, sha256_hex(*newest));
    EXPECT_EQ(entry.head_hash, sha256_hex(read_text("/" + key)));
  }

  RunResult integrity = run_program("/usr/bin/fossil", {"test-integrity"}, {}, {}, paths.checkout);
  EXPECT_EQ(integrity.exit_code, 0) << integrity.out << integrity.err;
  EXPECT_NE(integrity.out.find("integrity-check: ok"), std::string::npos) << integrity.out;
}

}  // namespace
}  // namespace tw::test
