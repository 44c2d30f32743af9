// Records started while another process holds the vault lock. Behind a
// holder that lets go within their wait they record one after the other,
// every hash-cache entry naming its document's newest version. Behind one
// that holds longer (a large commit still at work, a writer stopped with
// Ctrl-Z, any process that keeps running) each ends with the time-out when
// its wait is over and takes nothing over: the holder goes on with its own
// lock, and the files are recorded by a later `record`.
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
#include "core/fossil/fossil_queries.h"
#include "core/lists/hashcache.h"
#include "core/support/sha256.h"
#include "core/vault/vault_paths.h"
#include "platform/process.h"
#include "platform/process_status.h"
#include "support/eventually.h"
#include "support/fossil_child.h"
#include "support/live_lock_holder.h"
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

// The device and inode of `path`, which a lock taken over would change.
std::pair<uint64_t, uint64_t> file_id(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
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

// A vault with the large document and the small ones, and the large `record`
// started: it leads a process group of its own, as a job does.
class HeldLock : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
    docs_ = fs::canonical(sb_.root()) / "docs";
    fs::create_directories(docs_);
    write_text(docs_ / "big.md", large_text());
    for (int i = 0; i < kSmall; ++i) {
      write_text(docs_ / small(i), "small " + std::to_string(i) + "\n");
    }
    platform::ChildSpec spec;
    spec.program = tarnwick_bin().string();
    spec.args = {"record", (docs_ / "big.md").string()};
    spec.env_set = {{"TARNWICK_TRACE", trace().string()}};
    auto writer = platform::spawn_detached(spec, platform::DetachedStreams::null);
    ASSERT_TRUE(writer.ok()) << writer.error().render();
    big_ = *writer;
  }

  void TearDown() override {
    for (pid_t* pid : {&big_, &smalls_}) {
      if (*pid > 0 && still_running(*pid)) {
        ::kill(-*pid, SIGKILL);
        (void)reap(*pid);
      }
    }
  }

  static std::string small(int i) { return "small" + std::to_string(i) + ".md"; }
  fs::path lock() const { return paths_.root / "lock"; }
  fs::path trace() const { return sb_.root() / "trace"; }
  fs::path err(int i) const { return sb_.root() / ("err" + std::to_string(i)); }
  fs::path code(int i) const { return sb_.root() / ("code" + std::to_string(i)); }

  // Waits until the large record holds the lock; false if it never did.
  bool big_holds_the_lock() {
    const std::string holder_mark = " " + std::to_string(big_) + " ";
    bool holding = false;
    eventually([&] {
      holding = text_if_any(lock()).find(holder_mark) != std::string::npos;
      return holding || !still_running(big_);
    });
    return holding;
  }

  // Starts the small records at once, each a job of one shell, with
  // TARNWICK_LOCK_WAIT_MS `wait_ms`; each leaves its standard error and its
  // exit code in files of its own.
  void start_smalls(const std::string& wait_ms) {
    std::string script = "cd '" + docs_.string() + "'\n";
    for (int i = 0; i < kSmall; ++i) {
      script += "( '" + tarnwick_bin().string() + "' record " + small(i) + " >/dev/null 2>'" +
                err(i).string() + "'; echo $? > '" + code(i).string() + "' ) &\n";
    }
    script += "wait\n";
    platform::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script};
    spec.env_set = {{"TARNWICK_TRACE", trace().string()}, {"TARNWICK_LOCK_WAIT_MS", wait_ms}};
    auto shell = platform::spawn_detached(spec, platform::DetachedStreams::null);
    ASSERT_TRUE(shell.ok()) << shell.error().render();
    smalls_ = *shell;
  }

  // Waits for every small record to end: their exit codes as written.
  std::vector<std::string> smalls_ended() {
    const auto end = reap(smalls_, 240s);
    EXPECT_TRUE(end && WIFEXITED(*end) && WEXITSTATUS(*end) == 0);
    smalls_ = -1;
    std::vector<std::string> codes;
    for (int i = 0; i < kSmall; ++i) codes.push_back(text_if_any(code(i)));
    return codes;
  }

  // Waits for the large record to end: whether it succeeded.
  bool big_succeeded() {
    const auto end = reap(big_, 240s);
    big_ = -1;
    return end && WIFEXITED(*end) && WEXITSTATUS(*end) == 0;
  }

  // The keys of the hash-cache entries.
  std::set<std::string> recorded() {
    auto cache = load_hashcache(paths_);
    EXPECT_TRUE(cache) << cache.error().render();
    std::set<std::string> keys;
    for (const auto& [key, entry] : cache ? *cache : HashCache{}) keys.insert(key);
    return keys;
  }
  std::string key_of(const std::string& name) const { return (docs_ / name).string().substr(1); }

  // Every document has an entry naming its newest version, which is the
  // file, and the repository is sound.
  void expect_every_file_recorded() {
    auto cache = load_hashcache(paths_);
    ASSERT_TRUE(cache) << cache.error().render();
    EXPECT_EQ(cache->size(), static_cast<size_t>(kSmall + 1));
    for (const auto& [key, entry] : *cache) {
      SCOPED_TRACE(key);
      auto newest = fossil_cat(paths_.checkout, key_to_native_path(key), "tip");
      ASSERT_TRUE(newest) << newest.error().render();
      EXPECT_EQ(entry.head_hash, sha256_hex(*newest));
      EXPECT_EQ(entry.head_hash, sha256_hex(read_text("/" + key)));
    }
    RunResult integrity =
        run_program("/usr/bin/fossil", {"test-integrity"}, {}, {}, paths_.checkout);
    EXPECT_EQ(integrity.exit_code, 0) << integrity.out << integrity.err;
    EXPECT_NE(integrity.out.find("integrity-check: ok"), std::string::npos) << integrity.out;
  }

  // The large record's Fossil commit, once it runs, stopped as a slow disk
  // holds it up: the record itself is at work, waiting for it.
  std::optional<FossilChild> held_up_commit() {
    std::optional<FossilChild> commit;
    eventually([&] {
      commit = fossil_child_of(big_);
      return (commit && commit->subcommand == "commit") || !still_running(big_);
    });
    if (!commit || commit->subcommand != "commit") return std::nullopt;
    if (::kill(commit->pid, SIGSTOP) != 0) return std::nullopt;
    return commit;
  }

  // The small records, each with a short wait, end with the time-out, and
  // the large record's lock is left as it was, however old it looks.
  void expect_time_outs_and_nothing_taken_over() {
    const std::string held = read_text(lock());
    const timespec old_times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lock().c_str(), old_times, 0), 0);
    const auto held_id = file_id(lock());

    start_smalls("300");
    EXPECT_EQ(smalls_ended(), std::vector<std::string>(kSmall, "1\n"));
    const std::string timeout =
        "✘ 等待 vault 写锁超时(另一进程持有超过 10s: " + lock().string() + ")\n";
    for (int i = 0; i < kSmall; ++i) EXPECT_EQ(text_if_any(err(i)), timeout) << small(i);
    EXPECT_EQ(text_if_any(lock()), held) << "the holder's lock was taken over";
    EXPECT_EQ(file_id(lock()), held_id) << "the holder's lock was taken over";
  }

  // Resumed, the large record finishes with its own lock; the small files
  // wait for their next record.
  void expect_recorded_after_the_holder() {
    EXPECT_TRUE(big_succeeded());
    EXPECT_EQ(recorded(), std::set<std::string>{key_of("big.md")});
    for (int i = 0; i < kSmall; ++i) {
      RunResult again = run_program(tarnwick_bin(), {"record", (docs_ / small(i)).string()});
      EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    }
    expect_every_file_recorded();
  }

  Sandbox sb_;
  VaultPaths paths_ = vault_paths(sb_.data());
  fs::path docs_;
  pid_t big_ = -1;
  pid_t smalls_ = -1;
};

// A large commit held up for a moment, as a slow disk holds it: the records
// behind it wait in line, then record one after the other.
TEST_F(HeldLock, RecordsBehindACommitThatEndsWithinTheirWaitRecordOneAfterTheOther) {
  ASSERT_TRUE(big_holds_the_lock()) << "the large record never held the lock";
  std::optional<FossilChild> commit = held_up_commit();
  ASSERT_TRUE(commit) << "the large record never committed";
  const std::string held = read_text(lock());

  // A wait that outlasts the moment.
  start_smalls("600000");
  EXPECT_TRUE(in_line_a_turn_later(paths_.root, kSmall)) << "the small records did not wait";
  EXPECT_TRUE(still_running(smalls_)) << "the small records did not wait";
  EXPECT_EQ(text_if_any(lock()), held) << "the large record's lock was taken over";
  ASSERT_EQ(::kill(commit->pid, SIGCONT), 0);

  EXPECT_TRUE(big_succeeded());
  EXPECT_EQ(smalls_ended(), std::vector<std::string>(kSmall, "0\n"));
  for (int i = 0; i < kSmall; ++i) EXPECT_EQ(text_if_any(err(i)), "") << small(i);

  // One holder at a time: the small records took the lock only after the
  // large one was done, and one after the other.
  const std::map<std::string, Hold> by_key = holds(trace());
  ASSERT_EQ(by_key.size(), static_cast<size_t>(kSmall + 1));
  const Hold large = by_key.at(key_of("big.md"));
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

  expect_every_file_recorded();
}

TEST_F(HeldLock, RecordsBehindACommitAtWorkLongerThanTheirWaitEndWithTheTimeOut) {
  ASSERT_TRUE(big_holds_the_lock()) << "the large record never held the lock";
  std::optional<FossilChild> commit = held_up_commit();
  ASSERT_TRUE(commit) << "the large record never committed";
  // The record itself runs on, waiting for its commit.
  expect_time_outs_and_nothing_taken_over();
  ASSERT_EQ(::kill(commit->pid, SIGCONT), 0);
  expect_recorded_after_the_holder();
}

TEST_F(HeldLock, RecordsBehindAStoppedWriterEndWithTheTimeOut) {
  ASSERT_TRUE(big_holds_the_lock()) << "the large record never held the lock";
  // Stopped with the Fossil it runs, as Ctrl-Z stops a job.
  ASSERT_EQ(::kill(-big_, SIGSTOP), 0);
  expect_time_outs_and_nothing_taken_over();
  ASSERT_EQ(::kill(-big_, SIGCONT), 0);
  expect_recorded_after_the_holder();
}

// The wait as the program has it, behind a process that keeps running and
// never lets go: about 10 s, then the time-out, the lock left to its holder.
TEST(HeldLockWait, ARecordBehindALiveHolderEndsAfterTenSeconds) {
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  const fs::path doc = fs::canonical(sb.root()) / "note.md";
  write_text(doc, "text\n");
  const fs::path lock = sb.data() / "lock";

  LiveLockHolder holder(lock);
  ASSERT_TRUE(holder.holding());
  const std::string held = holder.text();
  const auto held_id = file_id(lock);

  const auto start = std::chrono::steady_clock::now();
  RunResult r =
      run_program(tarnwick_bin(), {"record", doc.string()}, {}, {"TARNWICK_LOCK_WAIT_MS"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "✘ 等待 vault 写锁超时(另一进程持有超过 10s: " + lock.string() + ")\n");
  EXPECT_GE(took, 10s);
  EXPECT_EQ(read_text(lock), held);
  EXPECT_EQ(file_id(lock), held_id);
  EXPECT_TRUE(platform::is_running(holder.who()));

  // Once its holder has ended, the lock is taken over at once.
  holder.end();
  RunResult again = run_program(tarnwick_bin(), {"record", doc.string()});
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

// A record behind a live holder whose document is saved again while it
// waits stores what it read, dated when it read it, and leaves the save to
// the next pass: both texts are versions.
TEST(HeldLockWait, ASaveDuringTheWaitIsLeftForTheNextPass) {
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  const VaultPaths paths = vault_paths(sb.data());
  const fs::path doc = fs::canonical(sb.root()) / "note.md";
  const fs::path trace = sb.root() / "trace";
  const fs::path args = sb.root() / "fossil-args";
  write_script(sb.root() / "fossil",
               "echo \"$@\" >> '" + args.string() + "'\nexec /usr/bin/fossil \"$@\"\n");
  const std::string read_first = "the text the record reads\n";
  const std::string saved_later = "the save made while it waits for the lock\n";
  write_text(doc, read_first);

  LiveLockHolder holder(paths.root / "lock");
  ASSERT_TRUE(holder.holding());
  RunResult first;
  std::thread waiting([&] {
    first = run_program(tarnwick_bin(), {"record", doc.string()},
                        {{"TARNWICK_TRACE", trace.string()},
                         {"TARNWICK_LOCK_WAIT_MS", "600000"},
                         {"TARNWICK_FOSSIL", (sb.root() / "fossil").string()}});
  });
  EXPECT_TRUE(
      eventually([&] { return text_if_any(trace).find(" snapshot ") != std::string::npos; }));
  write_text(doc, saved_later);
  holder.end();
  waiting.join();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(text_if_any(trace).find(" committed-late "), std::string::npos) << text_if_any(trace);
  EXPECT_NE(text_if_any(args).find("--date-override"), std::string::npos);

  RunResult next = run_program(tarnwick_bin(), {"record", doc.string()});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  const std::string key = doc.string().substr(1);
  auto history = fossil_file_history(paths.checkout, key);
  ASSERT_TRUE(history) << history.error().render();
  std::vector<std::string> texts;
  for (auto row = history->rbegin(); row != history->rend(); ++row) {
    auto text = fossil_cat(paths.checkout, key_to_native_path(key), row->uuid);
    ASSERT_TRUE(text) << text.error().render();
    texts.push_back(*text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{read_first, saved_later}));
}

}  // namespace
}  // namespace tw::test
