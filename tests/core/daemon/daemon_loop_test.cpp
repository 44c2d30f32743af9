// The daemon loop on a thread of the test, with the real Fossil in an
// isolated vault, a watcher the test drives by hand and periods in
// milliseconds.
#include "core/daemon/daemon_loop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "core/daemon/daemon_files.h"
#include "core/daemon/daemon_lock.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/lists/hashcache.h"
#include "core/lists/registry.h"
#include "core/lists/watch_list.h"
#include "core/record/record_rules.h"
#include "core/record/registration.h"
#include "core/record/watch_folders.h"
#include "core/setup/vault_init.h"
#include "core/vault/vault_key.h"
#include "platform/files.h"
#include "support/eventually.h"
#include "support/live_lock_holder.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using platform::WatchEvent;
using platform::WatchEventKind;
using platform::WatchMode;
using test::read_text;
using test::write_text;

using test::eventually;

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// What the fake watcher shares with the test: the watches in force and the
// handler through which the test delivers items.
struct WatcherHub {
  std::mutex mutex;
  std::vector<std::pair<fs::path, WatchMode>> watches;
  std::vector<fs::path> excluded;
  platform::WatchHandler handler;

  bool push(platform::WatchItem item) {
    std::lock_guard lock(mutex);
    if (!handler) return false;
    handler(std::move(item));
    return true;
  }
  bool connected() {
    std::lock_guard lock(mutex);
    return static_cast<bool>(handler);
  }
  bool watching(const fs::path& path, WatchMode mode) {
    std::lock_guard lock(mutex);
    for (const auto& [p, m] : watches) {
      if (p == path && m == mode) return true;
    }
    return false;
  }
  // Drops the handler, as a watcher whose thread died would.
  void disconnect() {
    std::lock_guard lock(mutex);
    handler = nullptr;
  }
};

class FakeWatcher : public platform::FileWatcher {
 public:
  FakeWatcher(std::shared_ptr<WatcherHub> hub, platform::WatchHandler handler) : hub_(hub) {
    std::lock_guard lock(hub_->mutex);
    hub_->handler = std::move(handler);
  }
  ~FakeWatcher() override {
    std::lock_guard lock(hub_->mutex);
    hub_->handler = nullptr;
    hub_->watches.clear();
  }
  Status watch(const fs::path& path, WatchMode mode) override {
    std::lock_guard lock(hub_->mutex);
    hub_->watches.emplace_back(path, mode);
    return ok();
  }
  void unwatch(const fs::path& path) override {
    std::lock_guard lock(hub_->mutex);
    std::erase_if(hub_->watches, [&](const auto& w) { return w.first == path; });
  }
  void exclude(const fs::path& path) override {
    std::lock_guard lock(hub_->mutex);
    hub_->excluded.push_back(path);
  }

 private:
  std::shared_ptr<WatcherHub> hub_;
};

// A clock that stands still until the test moves it: what the loop does at
// an instant then depends on the test's steps alone, never on how busy the
// machine is.
class ManualClock : public MonotonicClock {
 public:
  MonoTime now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(MonoDuration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

 private:
  std::mutex mutex_;
  MonoTime now_ = MonoTime{} + std::chrono::hours(1);
};

WatchEvent modified(const fs::path& p) {
  return WatchEvent{WatchEventKind::modify, {p}};
}

class DaemonLoopTest : public test::VaultFixture {
 protected:
  static constexpr std::chrono::milliseconds kStopCheck{50};

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    config("debounce_ms = 100");
    // The daemon runs in its data folder, as `start` runs it; that is how
    // others tell it serves this vault.
    saved_cwd_ = fs::current_path();
    fs::current_path(paths_.root);
  }

  void TearDown() override {
    if (thread_.joinable()) {
      request_stop();
      thread_.join();
    }
    fs::current_path(saved_cwd_);
  }

  // config.toml with `daemon_lines` in [daemon] and the record throttle's
  // interval; 0 records every save.
  void config(const std::string& daemon_lines, uint64_t min_interval_sec = 0) {
    write_text(paths_.config,
               "[watch]\nignore = [\"node_modules/\"]\n\n[daemon]\n" + daemon_lines +
                   "\n\n[record]\nmin_interval_sec = " + std::to_string(min_interval_sec) + "\n");
  }

  DaemonDeps deps() {
    return DaemonDeps{clock_,
                      [hub = hub_](platform::WatchHandler handler)
                          -> Result<std::unique_ptr<platform::FileWatcher>> {
                        return std::unique_ptr<platform::FileWatcher>(
                            std::make_unique<FakeWatcher>(hub, std::move(handler)));
                      },
                      DaemonTimings{50ms, kStopCheck, 200ms, 200ms, {100ms, 200ms, 300ms}}};
  }

  // Runs the daemon on a thread and returns at once.
  void launch() {
    thread_ = std::thread([this, d = deps()] {
      Status s = daemon_main(d);
      std::lock_guard lock(mutex_);
      result_ = std::move(s);
    });
  }

  // Runs the daemon on a thread and waits until its start-up scan is done.
  void start() {
    launch();
    ASSERT_TRUE(
        eventually([&] { return (hub_->connected() && logged("补录扫描")) || finished(); }));
    ASSERT_FALSE(finished()) << result().error().render();
  }

  bool finished() {
    std::lock_guard lock(mutex_);
    return result_.has_value();
  }
  Status result() {
    std::lock_guard lock(mutex_);
    return *result_;
  }
  // Waits for the daemon to end and returns its result.
  Status join() {
    EXPECT_TRUE(eventually([&] { return finished(); }));
    thread_.join();
    return result();
  }
  Status stop() {
    request_stop();
    return join();
  }
  // The stop flag, and on a hand-moved clock the time for the loop to look
  // for it.
  void request_stop() {
    write_text(daemon_stop_path(paths_.root), "");
    if (manual_) manual_->advance(kStopCheck);
  }

  // Makes the daemon keep its time on a clock that only the test moves;
  // before start().
  ManualClock& manual_clock() {
    auto clock = std::make_shared<ManualClock>();
    manual_ = clock.get();
    clock_ = clock;
    return *clock;
  }

  // Returns once the loop has handled everything that was due when it was
  // called: two marks sent one after the other through the watcher, the
  // second taken in a turn of the loop that began after the first was
  // handled, so after everything due then.
  void settle() {
    for (int i = 0; i < 2; ++i) {
      const std::string mark = "settle " + std::to_string(++marks_);
      ASSERT_TRUE(hub_->push(platform::WatchError{mark}));
      ASSERT_TRUE(eventually([&] { return logged("  监听事件异常: " + mark + "\n"); })) << log();
    }
  }

  std::string log() {
    std::error_code ec;
    if (!fs::exists(daemon_log_path(paths_.root), ec)) return "";
    return read_text(daemon_log_path(paths_.root));
  }
  bool logged(const std::string& needle) { return log().find(needle) != std::string::npos; }

  fs::path doc(const std::string& name, const std::string& text) {
    write_text(docs_ / name, text);
    return docs_ / name;
  }

  // Every stored version of `p`, newest first.
  std::vector<HistoryRow> history(const fs::path& p) { return VaultFixture::history(key_of(p)); }
  std::string content(const fs::path& p, const std::string& uuid) {
    auto bytes = fossil_cat(paths_.checkout, key_to_native_path(*vault_key(paths_, p)), uuid);
    EXPECT_TRUE(bytes) << bytes.error().render();
    return bytes ? *bytes : "";
  }
  // True when the newest version of `p` holds `text` and came from the daemon.
  bool newest_is(const fs::path& p, const std::string& text) {
    const auto rows = history(p);
    return !rows.empty() && rows[0].comment == "[external] " + *vault_key(paths_, p) &&
           content(p, rows[0].uuid) == text;
  }

  // The hash cache entry of `p`, as on disk.
  std::optional<FileStat> cached(const fs::path& p) {
    auto cache = load_hashcache(paths_);
    if (!cache) return std::nullopt;
    auto found = cache->find(*vault_key(paths_, p));
    if (found == cache->end()) return std::nullopt;
    return found->second;
  }
  // Dates the last commit of `p` at `unix_secs` in hashcache.json. The daemon
  // reads the file again because it changed.
  void last_commit_at(const fs::path& p, uint64_t unix_secs) {
    auto cache = load_hashcache(paths_);
    ASSERT_TRUE(cache);
    cache->at(*vault_key(paths_, p)).last_commit_unix = unix_secs;
    ASSERT_TRUE(save_hashcache(paths_, *cache, test::held_lock(paths_.root)));
  }

  // Marks the registry entry of `p` deleted, as a scan that confirmed its
  // deletion leaves it.
  void mark_deleted(const fs::path& p) {
    auto entries = load_registry(paths_);
    ASSERT_TRUE(entries);
    for (RegEntry& e : *entries) {
      if (e.path == p.string()) e.deleted = true;
    }
    ASSERT_TRUE(save_registry(paths_, *entries, test::held_lock(paths_.root)));
  }
  bool marked_deleted(const fs::path& p) {
    auto entries = load_registry(paths_);
    EXPECT_TRUE(entries);
    for (const RegEntry& e : entries ? *entries : std::vector<RegEntry>{}) {
      if (e.path == p.string()) return e.deleted;
    }
    ADD_FAILURE() << p << " is not registered";
    return false;
  }

  // A Fossil whose commit fails the first `failures` times, as one that found
  // the repository busy for longer than it waits.
  void busy_fossil(int failures) {
    const fs::path count = sb_.root() / "commit-count";
    const fs::path wrapper = sb_.root() / "fossil-busy";
    test::write_script(wrapper, "if [ \"$1\" = commit ]; then\n  n=$(cat '" + count.string() +
                                    "' 2>/dev/null || echo 0)\n  echo $((n + 1)) > '" +
                                    count.string() + "'\n  if [ \"$n\" -lt " +
                                    std::to_string(failures) +
                                    " ]; then echo 'disk I/O error' >&2; exit 1; fi\nfi\n"
                                    "exec fossil \"$@\"\n");
    sb_.env().set("TARNWICK_FOSSIL", wrapper.string());
  }

  fs::path saved_cwd_;
  std::shared_ptr<WatcherHub> hub_ = std::make_shared<WatcherHub>();
  std::shared_ptr<MonotonicClock> clock_ = std::make_shared<SteadyClock>();
  ManualClock* manual_ = nullptr;
  int marks_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::optional<Status> result_;
};

TEST_F(DaemonLoopTest, StartsWithItsLineAndACatchUpScanThenStopsOnTheFlag) {
  start();
  EXPECT_TRUE(fs::exists(daemon_pid_path(paths_.root)));
  EXPECT_EQ(probe_daemon(paths_.root).pid(), static_cast<uint32_t>(::getpid()));
  ASSERT_TRUE(stop());
  EXPECT_FALSE(fs::exists(daemon_pid_path(paths_.root)));
  EXPECT_FALSE(fs::exists(daemon_stop_path(paths_.root)));
  const std::string text = log();
  EXPECT_NE(text.find("  守护启动 (pid " + std::to_string(::getpid()) +
                      "),scan 间隔 60 分钟,防抖 100 ms\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  补录扫描:补录 0 无变化 0 缺失待确认 0 确认删除 0 复活 0 错误 0\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("  收到停止信号,退出\n")) << text;
  EXPECT_FALSE(hub_->connected());  // the watcher is gone
}

TEST_F(DaemonLoopTest, ThreeSavesInQuickSuccessionAreRecordedOnceAfterTheLastIsQuiet) {
  config("debounce_ms = 1000");
  const fs::path p = doc("a.md", "first\n");
  ASSERT_TRUE(register_file(paths_, p));
  ManualClock& clock = manual_clock();
  start();
  ASSERT_EQ(history(p).size(), 1u);  // the start-up scan's baseline

  // 150 ms apart: each save moves the instant on.
  const std::vector<std::string> saves = {"second\n", "third\n", "fourth\n"};
  for (size_t i = 0; i < saves.size(); ++i) {
    if (i > 0) clock.advance(150ms);
    const std::string& text = saves[i];
    write_text(p, text);
    ASSERT_TRUE(hub_->push(modified(p)));
    settle();
  }
  const std::string line = "已存证(external):" + p.string() + "\n";
  // Not a moment before the last save has been quiet for the debounce time.
  clock.advance(999ms);
  settle();
  EXPECT_FALSE(logged(line)) << log();
  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return logged(line); })) << log();
  // Nor ever again: every pause of the daemon has long passed.
  clock.advance(10min);
  settle();
  ASSERT_TRUE(stop());
  EXPECT_EQ(count_of(log(), line), 1u) << log();
  const auto rows = history(p);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].comment, "[external] " + *vault_key(paths_, p));
  EXPECT_EQ(content(p, rows[0].uuid), "fourth\n");
}

TEST_F(DaemonLoopTest, ADamagedHashCacheIsSetAsideOnceAndSavesAreRecorded) {
  config("debounce_ms = 100");
  const fs::path p = doc("a.md", "first\n");
  ASSERT_TRUE(register_file(paths_, p));
  ManualClock& clock = manual_clock();
  start();
  const std::string cache = read_text(paths_.hashcache);
  write_text(paths_.hashcache, cache.substr(0, cache.size() / 2));

  for (const char* text : {"second\n", "third\n"}) {
    write_text(p, text);
    ASSERT_TRUE(hub_->push(modified(p)));
    settle();
    clock.advance(100ms);
    ASSERT_TRUE(eventually([&] { return newest_is(p, text); })) << log();
  }
  ASSERT_TRUE(stop());
  const auto aside = set_aside_hashcaches(paths_);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(count_of(log(), hashcache_set_aside_notice(aside[0]) + "\n"), 1u) << log();
  EXPECT_EQ(count_of(log(), "存证失败"), 0u) << log();
}

TEST_F(DaemonLoopTest, UnchangedContentAndDeletedFilesLogNothing) {
  const fs::path p = doc("a.md", "same\n");
  const fs::path gone = doc("gone.md", "x\n");
  ASSERT_TRUE(register_file(paths_, p));
  ASSERT_TRUE(register_file(paths_, gone));
  ManualClock& clock = manual_clock();
  start();
  write_text(p, "same\n");
  fs::remove(gone);
  ASSERT_TRUE(hub_->push(modified(p)));
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::remove, {gone}}));
  settle();
  // Past the debounce time, every pause before another attempt and the
  // list check.
  clock.advance(10min);
  settle();
  ASSERT_TRUE(stop());
  EXPECT_EQ(count_of(log(), "已存证"), 0u) << log();
  EXPECT_EQ(count_of(log(), "存证失败"), 0u) << log();
}

TEST_F(DaemonLoopTest, TwoOverflowsGiveOneLineAndOneScanAfterTheCoolDown) {
  ManualClock& clock = manual_clock();
  start();
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::other, {}}));
  settle();
  clock.advance(50ms);
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::other, {}}));
  settle();
  // The cool-down counts from the first overflow, and lasts all of it.
  clock.advance(149ms);
  settle();
  EXPECT_FALSE(logged("溢出冷却到期,全量补扫兜底")) << log();
  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return logged("溢出冷却到期,全量补扫兜底"); })) << log();
  ASSERT_TRUE(eventually([&] { return count_of(log(), "补录扫描") == 2; })) << log();
  // No further scan follows, short of the scan interval.
  clock.advance(10min);
  settle();
  ASSERT_TRUE(stop());
  const std::string text = log();
  EXPECT_EQ(count_of(text, "监听缓冲溢出(事件风暴),冷却后全量补扫兜底\n"), 1u) << text;
  EXPECT_EQ(count_of(text, "溢出冷却到期,全量补扫兜底\n"), 1u) << text;
  EXPECT_EQ(count_of(text, "补录扫描"), 2u) << text;
}

TEST_F(DaemonLoopTest, AWatcherErrorIsLogged) {
  start();
  ASSERT_TRUE(hub_->push(platform::WatchError{"OS file watch limit reached."}));
  ASSERT_TRUE(eventually([&] { return logged("  监听事件异常: OS file watch limit reached.\n"); }));
  ASSERT_TRUE(stop());
}

TEST_F(DaemonLoopTest, AnUnparsableRegistryEndsTheDaemonAtTheListCheck) {
  start();
  write_text(paths_.registry, "{");
  const Status ended = join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "registry.json 损坏");
  // An error leaves the heartbeat file behind to go stale, and its reason
  // in the log.
  EXPECT_TRUE(fs::exists(daemon_pid_path(paths_.root)));
  EXPECT_TRUE(log().ends_with("  守护进程异常退出: registry.json 损坏: " +
                              load_registry(paths_).error().chain().back() + "\n"))
      << log();
  EXPECT_FALSE(hub_->connected());
}

TEST_F(DaemonLoopTest, ADamagedListEndsTheDaemonBeforeItShowsAHeartbeat) {
  write_text(paths_.registry, "[1]");
  const Status ended = daemon_main(deps());
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "registry.json 损坏");
  EXPECT_FALSE(fs::exists(daemon_pid_path(paths_.root)));
  EXPECT_EQ(count_of(log(), "\n"), 1u) << log();
  EXPECT_NE(log().find("  守护进程异常退出: registry.json 损坏: "), std::string::npos) << log();
}

TEST_F(DaemonLoopTest, ADisconnectedChannelEndsTheDaemon) {
  start();
  hub_->disconnect();
  const Status ended = join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().render(), "监听通道断开");
}

// Refused, a second daemon leaves daemon.pid, daemon.stop and daemon.log as
// the running one has them.
TEST_F(DaemonLoopTest, ASecondDaemonIsRefusedAndTouchesNoControlFile) {
  const std::string me = std::to_string(::getpid());
  const std::string earlier = "12-01 10:00:00  守护启动 (pid " + me + ")\n";
  // The test holds the lock, as a running daemon does.
  auto claim = DaemonClaim::take(paths_);
  ASSERT_TRUE(claim && claim->has_value());
  (*claim)->beat(true);
  write_text(daemon_pid_path(paths_.root), me);
  write_text(daemon_stop_path(paths_.root), "");
  write_text(daemon_log_path(paths_.root), earlier);
  const auto pid_time = fs::last_write_time(daemon_pid_path(paths_.root));
  const auto log_time = fs::last_write_time(daemon_log_path(paths_.root));
  const Status refused = daemon_main(deps());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "守护进程已在运行 (pid " + me + "),先 tarnwick stop");
  EXPECT_EQ(read_text(daemon_pid_path(paths_.root)), me);
  EXPECT_EQ(fs::last_write_time(daemon_pid_path(paths_.root)), pid_time);
  EXPECT_EQ(read_text(daemon_stop_path(paths_.root)), "");
  EXPECT_EQ(log(), earlier);
  EXPECT_EQ(fs::last_write_time(daemon_log_path(paths_.root)), log_time);
  EXPECT_FALSE(hub_->connected());
}

// Whether the daemon runs is its lock's answer: a clock stepped either way or
// a deleted daemon.pid neither hides it nor lets a second one in, and the
// heartbeat writes daemon.pid again.
TEST_F(DaemonLoopTest, ClockStepsAndADeletedPidFileNeitherHideTheDaemonNorAdmitASecond) {
  start();
  const fs::path pid_file = daemon_pid_path(paths_.root);
  const auto me = static_cast<uint32_t>(::getpid());
  for (const int step : {3600, -20, 0}) {
    SCOPED_TRACE(step);
    if (step == 0) {
      fs::remove(pid_file);
    } else {
      fs::last_write_time(pid_file, fs::file_time_type::clock::now() + std::chrono::seconds(step));
    }
    EXPECT_EQ(probe_daemon(paths_.root).pid(), me);
    const DaemonProbe probe = probe_daemon(paths_.root);
    EXPECT_TRUE(probe.ready);
    EXPECT_FALSE(probe.hung());
    const Status second = daemon_main(deps());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().render(),
              "守护进程已在运行 (pid " + std::to_string(me) + "),先 tarnwick stop");
  }
  EXPECT_TRUE(eventually([&] { return fs::exists(pid_file); }));
  EXPECT_FALSE(finished());
  ASSERT_TRUE(stop());
  EXPECT_FALSE(probe_daemon(paths_.root).held);
}

TEST_F(DaemonLoopTest, AWatcherThatCannotBeCreatedEndsTheDaemon) {
  DaemonDeps d = deps();
  d.make_watcher = [](platform::WatchHandler) -> Result<std::unique_ptr<platform::FileWatcher>> {
    return Error("Failed to create wakeup semaphore.");
  };
  const Status ended = daemon_main(d);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().render(), "创建文件监听失败: Failed to create wakeup semaphore.");
}

TEST_F(DaemonLoopTest, NewTextFilesInAWatchedFolderAreRegisteredAndRecorded) {
  fs::create_directories(docs_ / "node_modules");
  ASSERT_TRUE(watch_dir(paths_, docs_));
  start();
  EXPECT_TRUE(hub_->watching(docs_, WatchMode::recursive));

  const fs::path notes = doc("notes.md", "# notes\n");
  const fs::path picture = doc("picture.png", "png");
  const fs::path hidden = doc("node_modules/readme.md", "module\n");
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::create, {picture, hidden}}));
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::create, {notes}}));
  const std::string recorded = "已存证(external):" + notes.string() + "\n";
  ASSERT_TRUE(eventually([&] { return logged(recorded); })) << log();
  // Whatever else the events asked for was due no later.
  settle();
  ASSERT_TRUE(stop());

  const std::string text = log();
  const size_t registered_at = text.find("守望目录新文件已登记:" + notes.string() + "\n");
  ASSERT_NE(registered_at, std::string::npos) << text;
  EXPECT_LT(registered_at, text.find(recorded));
  EXPECT_EQ(text.find("picture.png"), std::string::npos) << text;
  EXPECT_EQ(text.find("readme.md"), std::string::npos) << text;
  auto entries = load_registry(paths_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].path, notes.string());
  EXPECT_EQ(history(notes).size(), 1u);
}

TEST_F(DaemonLoopTest, AWatchedFolderHoldingTheDataFolderRecordsOneVersionPerEdit) {
  // The data folder lies inside the watched folder, as ~/.tarnwick in ~.
  const fs::path home = *platform::canonical(sb_.root());
  const fs::path data = *platform::canonical(paths_.root);
  const fs::path p = doc("a.md", "one\n");
  ASSERT_TRUE(watch_dir(paths_, home));
  start();
  EXPECT_TRUE(hub_->watching(home, WatchMode::recursive));
  {
    std::lock_guard lock(hub_->mutex);
    EXPECT_EQ(hub_->excluded, (std::vector<fs::path>{data}));
  }
  ASSERT_EQ(history(p).size(), 1u);

  write_text(p, "two\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  // What recording writes in the data folder comes back as events.
  ASSERT_TRUE(hub_->push(WatchEvent{
      WatchEventKind::modify,
      {paths_.hashcache, data / "daemon.log", shadow_path(paths_, *vault_key(paths_, p))}}));
  ASSERT_TRUE(eventually([&] { return logged("已存证(external):" + p.string()); })) << log();
  // Whatever else the events asked for was due no later.
  settle();
  ASSERT_TRUE(stop());
  EXPECT_EQ(history(p).size(), 2u);
  auto entries = load_registry(paths_);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_EQ(log().find("数据目录"), std::string::npos) << log();
}

TEST_F(DaemonLoopTest, ARegisteredDocumentMatchesByExactCaseOnly) {
  const fs::path p = doc("Case.md", "one\n");
  ASSERT_TRUE(register_file(paths_, p));
  start();
  const fs::path other = doc("case.md", "two\n");
  ASSERT_TRUE(hub_->push(modified(other)));
  write_text(p, "changed\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  ASSERT_TRUE(eventually([&] { return logged("已存证(external):" + p.string()); })) << log();
  // Whatever else the events asked for was due no later.
  settle();
  ASSERT_TRUE(stop());
  EXPECT_FALSE(logged(other.string())) << log();
}

TEST_F(DaemonLoopTest, AWatchedFolderThatAppearsLaterIsWatchedAtTheNextListCheck) {
  const fs::path later = docs_ / "later";
  ASSERT_TRUE(save_watch_list(paths_, {later.string()}, test::held_lock(paths_.root)));
  start();
  EXPECT_FALSE(hub_->watching(later, WatchMode::recursive));
  EXPECT_FALSE(logged("监听"));
  fs::create_directories(later);
  ASSERT_TRUE(eventually([&] { return hub_->watching(later, WatchMode::recursive); }));
  EXPECT_TRUE(logged("名单或守望目录已变化,重建监听"));

  const fs::path notes = later / "n.md";
  write_text(notes, "new\n");
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::create, {notes}}));
  ASSERT_TRUE(eventually([&] { return logged("已存证(external):" + notes.string()); })) << log();
  ASSERT_TRUE(stop());
}

TEST_F(DaemonLoopTest, AListChangeRebuildsTheWatches) {
  start();
  fs::create_directories(docs_ / "w");
  ASSERT_TRUE(watch_dir(paths_, docs_ / "w"));
  ASSERT_TRUE(eventually([&] { return hub_->watching(docs_ / "w", WatchMode::recursive); }));
  EXPECT_TRUE(logged("  名单或守望目录已变化,重建监听\n"));
  ASSERT_TRUE(stop());
}

TEST_F(DaemonLoopTest, AHugeScanIntervalNeitherOverflowsNorScans) {
  config("scan_interval_min = 9223372036854775807\ndebounce_ms = 9223372036854775807");
  ManualClock& clock = manual_clock();
  start();
  // A day on, the next scan is still far away.
  for (int hour = 0; hour < 24; ++hour) clock.advance(1h);
  settle();
  ASSERT_TRUE(stop());
  EXPECT_EQ(count_of(log(), "补录扫描"), 1u) << log();
  EXPECT_TRUE(logged("scan 间隔 9223372036854775807 分钟,防抖 9223372036854775807 ms")) << log();
}

TEST_F(DaemonLoopTest, TheHeartbeatStaysFreshWhileALongScanRuns) {
  const fs::path p = doc("slow.md", "slow\n");
  ASSERT_TRUE(register_file(paths_, p));
  // Fossil's commit waits for the test's word, so the start-up scan lasts as
  // long as the test wants.
  const fs::path started = sb_.root() / "commit-started";
  const fs::path release = sb_.root() / "commit-release";
  const fs::path wrapper = sb_.root() / "fossil-wrapper";
  test::write_script(wrapper, "if [ \"$1\" = commit ]; then\n  : > '" + started.string() +
                                  "'\n  while [ ! -e '" + release.string() +
                                  "' ]; do sleep 0.02; done\nfi\nexec fossil \"$@\"\n");
  sb_.env().set("TARNWICK_FOSSIL", wrapper.string());

  launch();
  ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
  const auto first = fs::last_write_time(daemon_pid_path(paths_.root));
  EXPECT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::last_write_time(daemon_pid_path(paths_.root), ec) > first;
  }));
  EXPECT_TRUE(probe_daemon(paths_.root).pid().has_value());
  EXPECT_FALSE(logged("补录扫描"));
  write_text(release, "");
  ASSERT_TRUE(eventually([&] { return logged("补录扫描:补录 1 "); })) << log();
  ASSERT_TRUE(stop());
  EXPECT_FALSE(fs::exists(daemon_pid_path(paths_.root)));
}

TEST_F(DaemonLoopTest, AnEditDuringTheStartUpScanIsRecordedRightAfterIt) {
  const fs::path a = doc("a.md", "one\n");
  ASSERT_TRUE(register_file(paths_, a));
  ASSERT_TRUE(record_file(paths_, a, "manual", std::nullopt));
  const fs::path slow = doc("slow.md", "slow\n");
  ASSERT_TRUE(register_file(paths_, slow));
  // The start-up scan's commit of slow.md waits for the test's word.
  const fs::path started = sb_.root() / "commit-started";
  const fs::path release = sb_.root() / "commit-release";
  const fs::path wrapper = sb_.root() / "fossil-wrapper";
  test::write_script(wrapper, "if [ \"$1\" = commit ] && [ ! -e '" + release.string() +
                                  "' ]; then\n  : > '" + started.string() + "'\n  while [ ! -e '" +
                                  release.string() +
                                  "' ]; do sleep 0.02; done\nfi\nexec fossil \"$@\"\n");
  sb_.env().set("TARNWICK_FOSSIL", wrapper.string());
  launch();
  ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
  // The watches exist already: the edit's event waits for the scan's end.
  EXPECT_TRUE(hub_->watching(docs_, WatchMode::non_recursive));
  write_text(a, "two\n");
  ASSERT_TRUE(hub_->push(modified(a)));
  write_text(release, "");
  ASSERT_TRUE(eventually([&] { return logged("已存证(external):" + a.string()); })) << log();
  ASSERT_TRUE(stop());
  EXPECT_EQ(content(a, history(a).front().uuid), "two\n");
}

TEST_F(DaemonLoopTest, AHeldBackSaveIsRecordedWhenItsIntervalEndsWithoutAnotherEvent) {
  config("debounce_ms = 100", 2);
  const fs::path p = doc("y.md", "a\n");
  ASSERT_TRUE(register_file(paths_, p));
  start();
  ASSERT_EQ(history(p).size(), 1u);  // the start-up scan's baseline
  // Committed just now, so that the save below is held back for sure.
  last_commit_at(p, now_unix_secs());
  write_text(p, "a\nb\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  // The only event is long handled when the interval ends.
  ASSERT_TRUE(eventually([&] { return newest_is(p, "a\nb\n"); })) << log();
  settle();
  ASSERT_TRUE(stop());
  EXPECT_EQ(history(p).size(), 2u);
  EXPECT_EQ(count_of(log(), "已存证(external):" + p.string() + "\n"), 1u) << log();
  EXPECT_FALSE(cached(p)->skipped);
}

TEST_F(DaemonLoopTest, AHeldBackChangeUndoneBeforeItsIntervalEndsMakesNoVersion) {
  config("debounce_ms = 100", 2);
  const fs::path p = doc("y.md", "a\n");
  ASSERT_TRUE(register_file(paths_, p));
  start();
  last_commit_at(p, now_unix_secs());
  write_text(p, "a\nb\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  ASSERT_TRUE(eventually([&] {
    auto entry = cached(p);
    return entry && entry->skipped;
  }));
  // Back to the stored content, without an event the daemon could see.
  write_text(p, "a\n");
  ASSERT_TRUE(eventually([&] {
    auto entry = cached(p);
    return entry && !entry->skipped;
  }));
  ASSERT_TRUE(stop());
  EXPECT_EQ(history(p).size(), 1u);
  EXPECT_FALSE(logged("已存证")) << log();
}

TEST_F(DaemonLoopTest, ABurstOfSavesWithinOneIntervalMakesAtMostTwoVersions) {
  config("debounce_ms = 100", 5);
  const fs::path p = doc("y.md", "0\n");
  ASSERT_TRUE(register_file(paths_, p));
  start();
  // The last commit long past: the burst's first save may be recorded at once.
  last_commit_at(p, now_unix_secs() - 1000);
  const size_t before = history(p).size();
  std::string text;
  for (int i = 1; i <= 20; ++i) {
    text += std::to_string(i) + "\n";
    write_text(p, text);
    ASSERT_TRUE(hub_->push(modified(p)));
    std::this_thread::sleep_for(100ms);
  }
  // The last save arrives once the interval after the burst's first version ends.
  ASSERT_TRUE(eventually([&] { return newest_is(p, text); })) << log();
  ASSERT_TRUE(stop());
  EXPECT_LE(history(p).size() - before, 2u) << log();
}

TEST_F(DaemonLoopTest, ALastCommitInTheFutureHoldsNoSaveBack) {
  config("debounce_ms = 100", 3600);
  const fs::path p = doc("y.md", "a\n");
  ASSERT_TRUE(register_file(paths_, p));
  start();
  // The clock was set back an hour after the last commit.
  last_commit_at(p, now_unix_secs() + 3600);
  write_text(p, "a\nb\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  ASSERT_TRUE(eventually([&] { return newest_is(p, "a\nb\n"); })) << log();
  ASSERT_TRUE(stop());
  // From this version on the interval counts from the clock as it is now.
  EXPECT_LE(cached(p)->last_commit_unix.value_or(UINT64_MAX), now_unix_secs());
}

TEST_F(DaemonLoopTest, AFailedRecordingIsTriedAgainAfterAPause) {
  const fs::path a = doc("a.md", "one\n");
  ASSERT_TRUE(register_file(paths_, a));
  ASSERT_TRUE(record_file(paths_, a, "manual", std::nullopt));
  // The start-up scan's baseline of b.md fails, and so does the next attempt.
  const fs::path b = doc("b.md", "first\n");
  ASSERT_TRUE(register_file(paths_, b));
  busy_fossil(2);
  start();
  ASSERT_TRUE(eventually([&] { return logged("已存证(external):" + b.string() + "\n"); })) << log();
  ASSERT_TRUE(stop());
  // The summary keeps its form and names the failed file right after it.
  const std::string text = log();
  const std::string summary = "  补录扫描:补录 0 无变化 1 缺失待确认 0 确认删除 0 复活 0 错误 1\n";
  const size_t at = text.find(summary);
  ASSERT_NE(at, std::string::npos) << text;
  const size_t next = at + summary.size();
  const std::string line = text.substr(next, text.find('\n', next) - next);
  EXPECT_NE(line.find("  存证失败 " + b.string() + ": "), std::string::npos) << text;
  EXPECT_NE(line.find("disk I/O error"), std::string::npos) << text;
  EXPECT_EQ(count_of(text, "存证失败 " + b.string() + ": "), 2u) << text;
  EXPECT_TRUE(newest_is(b, "first\n"));
}

TEST_F(DaemonLoopTest, TheWatchedFolderScanNamesEachFileItCouldNotRecord) {
  ASSERT_TRUE(watch_dir(paths_, docs_));
  const fs::path p = doc("new.md", "new\n");
  busy_fossil(1);
  start();
  const std::string text = log();
  const std::string summary = "  守望目录发现:新登记 1 / 基线存证 0 / 失败 1\n";
  const size_t at = text.find(summary);
  ASSERT_NE(at, std::string::npos) << text;
  const size_t next = at + summary.size();
  EXPECT_EQ(text.substr(next, text.find('\n', next) - next).substr(14),
            "  存证失败 " + p.string() + ": fossil commit 失败: disk I/O error")
      << text;
  ASSERT_TRUE(stop());
}

// A name no repository key can hold never becomes recordable: said once in
// the daemon's life, at its first scan, neither at later scans nor at saves.
TEST_F(DaemonLoopTest, ANameThatCanNeverBeRecordedIsLoggedOnce) {
  config("scan_interval_min = 1\ndebounce_ms = 100");
  ASSERT_TRUE(watch_dir(paths_, docs_));
  const fs::path bad = doc("a\\b.md", "x\n");
  const fs::path good = doc("ok.md", "ok\n");
  ManualClock& clock = manual_clock();
  start();
  for (int scan = 0; scan < 2; ++scan) {
    clock.advance(1min);
    settle();
  }
  write_text(bad, "y\n");
  ASSERT_TRUE(hub_->push(modified(bad)));
  write_text(good, "ok again\n");
  ASSERT_TRUE(hub_->push(modified(good)));
  settle();
  clock.advance(100ms);
  ASSERT_TRUE(eventually([&] { return newest_is(good, "ok again\n"); })) << log();
  ASSERT_TRUE(stop());
  const std::string text = log();
  EXPECT_EQ(count_of(text, "存证失败 " + bad.string() + ": 无法映射路径:" + bad.string() + "\n"),
            1u)
      << text;
  EXPECT_NE(text.find("守望目录发现:新登记 1 / 基线存证 1 / 失败 0\n"), std::string::npos) << text;
  EXPECT_GE(count_of(text, "补录扫描:"), 3u) << text;
}

TEST_F(DaemonLoopTest, ARecordingThatKeepsFailingIsTriedABoundedNumberOfTimesPerSave) {
  const fs::path p = doc("a.md", "one\n");
  ASSERT_TRUE(register_file(paths_, p));
  busy_fossil(1000);
  ManualClock& clock = manual_clock();
  start();
  const std::string failed = "存证失败 " + p.string() + ": ";
  // Each step passes any pause; five steps are more than the attempts.
  auto five_steps = [&] {
    for (int step = 0; step < 5; ++step) {
      clock.advance(1min);
      settle();
    }
  };
  // The scan's failure, then one attempt after each of the three pauses.
  five_steps();
  EXPECT_EQ(count_of(log(), failed), 4u) << log();
  // A new save gets its attempts again.
  write_text(p, "two\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  settle();
  five_steps();
  ASSERT_TRUE(stop());
  EXPECT_EQ(count_of(log(), failed), 8u) << log();
}

// A save made while another writer, still running, holds the vault lock: the
// recording ends with the time-out instead of blocking the daemon, takes
// nothing over, and is tried again after its pause, when the writer has let
// go.
TEST_F(DaemonLoopTest, ARecordingTimedOutBehindALiveWriterIsTriedAgainLater) {
  const fs::path p = doc("a.md", "one\n");
  ASSERT_TRUE(register_file(paths_, p));
  sb_.env().set("TARNWICK_LOCK_WAIT_MS", "200");
  ManualClock& clock = manual_clock();
  start();

  const fs::path lock = paths_.root / "lock";
  test::LiveLockHolder writer(lock);
  ASSERT_TRUE(writer.holding());
  const std::string held = writer.text();

  write_text(p, "two\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  settle();
  clock.advance(100ms);  // the debounce time
  settle();
  const std::string failed = "存证失败 " + p.string() +
                             ": 等待 vault 写锁超时(另一进程持有超过 10s: " + lock.string() + ")\n";
  EXPECT_EQ(count_of(log(), failed), 1u) << log();
  EXPECT_EQ(read_text(lock), held);

  // The writer lets go; the pause before the next attempt ends.
  fs::remove(lock);
  clock.advance(1min);
  settle();
  ASSERT_TRUE(stop());
  EXPECT_TRUE(newest_is(p, "two\n")) << log();
  EXPECT_EQ(count_of(log(), "已存证(external):" + p.string() + "\n"), 1u) << log();
}

TEST_F(DaemonLoopTest, ASavedDocumentWhoseEntryIsMarkedDeletedInAWatchedFolderIsRevived) {
  ASSERT_TRUE(watch_dir(paths_, docs_));
  const fs::path p = doc("x.md", "v1\n");
  ASSERT_TRUE(register_file(paths_, p));
  ASSERT_TRUE(record_file(paths_, p, "manual", std::nullopt));
  fs::remove(p);
  mark_deleted(p);
  start();
  ASSERT_TRUE(marked_deleted(p));  // the file is away: the scan leaves the mark
  // Back, as a restore or a save writes it.
  write_text(p, "v2\n");
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::create, {p}}));
  ASSERT_TRUE(eventually([&] { return logged("已存证(external):" + p.string() + "\n"); })) << log();
  ASSERT_TRUE(stop());
  EXPECT_FALSE(marked_deleted(p));
  EXPECT_TRUE(newest_is(p, "v2\n"));
}

TEST_F(DaemonLoopTest, ARevivedDocumentIsWatchedFromTheNextListCheck) {
  const fs::path p = doc("x.md", "v1\n");
  ASSERT_TRUE(register_file(paths_, p));
  ASSERT_TRUE(record_file(paths_, p, "manual", std::nullopt));
  fs::remove(p);
  mark_deleted(p);
  start();
  EXPECT_FALSE(hub_->watching(docs_, WatchMode::non_recursive));
  // What restore does: the file written back, its entry revived.
  write_text(p, "v1\n");
  ASSERT_TRUE(revive_registration(paths_, p.string()));
  ASSERT_TRUE(eventually([&] { return hub_->watching(docs_, WatchMode::non_recursive); }));
  write_text(p, "v2\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  ASSERT_TRUE(eventually([&] { return logged("已存证(external):" + p.string() + "\n"); })) << log();
  ASSERT_TRUE(stop());
  EXPECT_TRUE(newest_is(p, "v2\n"));
}

TEST_F(DaemonLoopTest, LinksInAWatchedFolderAreNeitherFollowedNorRecorded) {
  const fs::path secret = sb_.root() / "private" / "id_key";
  write_text(secret, "SECRET KEY\n");
  const fs::path outside = sb_.root() / "outside";
  write_text(outside / "x.md", "outside\n");
  const fs::path registered = doc("reg.md", "registered\n");
  ASSERT_TRUE(register_file(paths_, registered));
  ASSERT_TRUE(watch_dir(paths_, docs_));
  start();
  const fs::path link = docs_ / "notes.md";
  fs::create_symlink(secret, link);
  fs::create_directory_symlink(outside, docs_ / "sub");
  // A registered document replaced by a link.
  fs::remove(registered);
  fs::create_symlink(outside / "x.md", registered);
  const fs::path real = doc("real.md", "real\n");
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::create, {link, docs_ / "sub" / "x.md"}}));
  ASSERT_TRUE(hub_->push(modified(registered)));
  ASSERT_TRUE(hub_->push(WatchEvent{WatchEventKind::create, {real}}));
  ASSERT_TRUE(eventually([&] { return logged("已存证(external):" + real.string()); })) << log();
  // Whatever else the events asked for was due no later.
  settle();
  ASSERT_TRUE(stop());

  const std::string text = log();
  EXPECT_EQ(text.find("notes.md"), std::string::npos) << text;
  EXPECT_EQ(text.find("x.md"), std::string::npos) << text;
  EXPECT_EQ(count_of(text, "已存证"), 1u) << text;
  EXPECT_TRUE(history(secret).empty());
  EXPECT_TRUE(history(outside / "x.md").empty());
  EXPECT_EQ(history(registered).size(), 1u);  // its baseline only
  auto entries = load_registry(paths_);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);  // reg.md and real.md
}

// Whether the data folder is moved away, with a copy put in its place, or
// deleted and made again by init.
class DaemonFolderReplaced : public DaemonLoopTest, public testing::WithParamInterface<bool> {};

// The data folder replaced at its path while the daemon runs, with a save
// scheduled: the daemon ends at its next turn, with its last line in the log
// of the folder it locked, and writes nothing into the one now at the path,
// that save's version included.
TEST_P(DaemonFolderReplaced, TheDaemonEndsWithoutWritingIntoTheNewFolder) {
  const bool moved = GetParam();
  const fs::path p = doc("a.md", "first\n");
  ASSERT_TRUE(register_file(paths_, p));
  ManualClock& clock = manual_clock();
  start();
  ASSERT_EQ(history(p).size(), 1u);
  write_text(p, "second\n");
  ASSERT_TRUE(hub_->push(modified(p)));
  settle();

  const fs::path aside = sb_.root() / "data.old";
  if (moved) {
    fs::rename(paths_.root, aside);
    ASSERT_EQ(test::run_program("cp", {"-a", aside.string(), paths_.root.string()}).exit_code, 0);
  } else {
    test::remove_folder(paths_.root);
    auto made = init_vault();
    ASSERT_TRUE(made) << made.error().render();
  }
  const auto put_there = test::files_below(paths_.root);
  // The save is due.
  clock.advance(100ms);
  ASSERT_TRUE(join()) << result().error().render();

  EXPECT_EQ(test::files_below(paths_.root), put_there);
  EXPECT_FALSE(probe_daemon(paths_.root).held);
  if (moved) {
    EXPECT_EQ(history(p).size(), 1u);
    const std::string text = read_text(daemon_log_path(aside));
    EXPECT_TRUE(text.ends_with("  数据目录已被移走或替换,退出\n")) << text;
    EXPECT_EQ(text.find("已存证"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Replacements, DaemonFolderReplaced, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "MovedAwayAndCopiedBack" : "DeletedAndMadeAgain";
                         });

TEST(DaemonDrainDuePaths, GivesTheKeysDueAtOrBeforeNowAndRemovesNothing) {
  const MonoTime t0{};
  PendingMap pending{{"/a", t0 + 1s}, {"/b", t0 + 2s}, {"/c", t0 + 3s}};
  EXPECT_EQ(drain_due_paths(pending, t0 + 2s), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(drain_due_paths(pending, t0), std::vector<std::string>{});
  EXPECT_EQ(pending.size(), 3u);
}

}  // namespace
}  // namespace tw
