#include "core/daemon/daemon_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/path_text.h"
#include "base/utf8.h"
#include "core/daemon/daemon_channel.h"
#include "core/daemon/daemon_files.h"
#include "core/daemon/daemon_lock.h"
#include "core/daemon/held_back.h"
#include "core/daemon/record_retry.h"
#include "core/daemon/watch_set.h"
#include "core/lists/ignore_list.h"
#include "core/lists/registry.h"
#include "core/lists/settings.h"
#include "core/lists/watch_list.h"
#include "core/record/record.h"
#include "core/record/record_rules.h"
#include "core/record/registration.h"
#include "core/record/scan.h"
#include "core/record/watch_folders.h"
#include "core/vault/data_folder_fence.h"
#include "core/vault/path_match.h"
#include "core/vault/vault_key.h"
#include "platform/files.h"
#include "platform/process_status.h"

namespace tw {
namespace {

using Duration = MonoDuration;

constexpr std::string_view kSource = "external";
constexpr Duration kShortestWait = std::chrono::milliseconds(1);

// Beats every period from a thread of its own, from the moment the lock is
// taken, so that a loop busy in a long scan or recording never looks stuck:
// the record in daemon.lock, and once the daemon is ready daemon.pid too
// (both written again after somebody deleted them). Between beats it sleeps.
class Heartbeat {
 public:
  Heartbeat(const VaultPaths& paths, DaemonClaim& claim, Duration period)
      : paths_(paths), claim_(claim), period_(period) {
    claim_.beat(false);
    thread_ = std::thread([this] { run(); });
  }
  ~Heartbeat() { stop(); }
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  // The daemon has read its lists: daemon.pid is written now and at every
  // beat from here on, before the record says ready, so that whoever sees
  // it ready finds daemon.pid.
  void publish() {
    std::lock_guard lock(mutex_);
    published_ = true;
    beat();
  }

  // Returns once no further write can happen.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    // Written under the lock, so that stop() waits for a write under way.
    while (!wake_.wait_for(lock, period_, [this] { return stopping_; })) beat();
  }

  void beat() {
    // Nothing is made again in a folder being deleted.
    if (published_ && vault_whole(paths_)) write_pid_file(paths_.root);
    claim_.beat(published_);
  }

  const VaultPaths paths_;
  DaemonClaim& claim_;
  const Duration period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool published_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// A file in the daemon's sense: a regular file reached by its own path. As
// the walk of watched folders does, the daemon neither follows nor keeps a
// symbolic link, at the file's name or on the way to it: what a link points
// to lives elsewhere and is no document of this folder. Event paths are
// built on canonical watched folders, list paths are stored canonical, so a
// path that is not its own canonical form went through a link.
bool is_plain_file(const fs::path& path) {
  auto canon = platform::canonical(path);
  if (!canon || !same_path(*canon, path)) return false;
  auto info = platform::file_info(*canon);
  return info && info->kind == platform::FileKind::regular;
}

class DaemonLoop {
 public:
  DaemonLoop(const VaultPaths& paths, const DaemonDeps& deps, const DaemonSettings& settings,
             platform::FileWatcher& watcher, ChannelReceiver& receiver, Heartbeat& heartbeat)
      : paths_(paths),
        clock_(*deps.clock),
        timings_(deps.timings),
        scan_period_(capped(settings.scan_interval_min, std::chrono::minutes(1))),
        debounce_(capped(settings.debounce_ms, std::chrono::milliseconds(1))),
        watcher_(watcher),
        receiver_(receiver),
        settings_(settings),
        heartbeat_(heartbeat),
        log_([this](std::string_view m) { log(m); }),
        fence_(DataFolderFence::of(paths)),
        recorder_(paths, RecorderUse::batch),
        retries_(deps.timings.record_retries) {
    recorder_.on_notice([this](const std::string& m) { log_(m); });
  }

  // Start-up from the watches on; returns at the stop flag or an error.
  Status run() {
    // The daemon's own writes (lists, log, shadow copies) are never events.
    watcher_.exclude(fence_.folder());
    // Stamped before the lists are read, as the set stamps its own.
    registry_stamp_ = list_stamp(paths_.registry);
    watch_stamp_ = list_stamp(paths_.watch);
    set_ = load_watch_set(paths_);
    // The watches exist before the catch-up scan: an edit made while it runs
    // waits in the channel and is handled right after it.
    TW_TRY(rebuild_watches(paths_, watcher_, watched_, log_));
    folders_ = watchable_folders(set_.folders);

    // The lists have been read: only now does the daemon show itself ready,
    // so that `start` never reports a daemon that is about to fail.
    heartbeat_.publish();
    log_(fmt::format("守护启动 (pid {}),scan 间隔 {} 分钟,防抖 {} ms", platform::own_pid(),
                     settings_.scan_interval_min, settings_.debounce_ms));
    after_scan(catch_up_scan(paths_, recorder_, refused_, log_));

    const MonoTime start = clock_.now();
    next_stop_check_ = start;
    next_scan_ = later(start, scan_period_);
    next_check_ = later(start, timings_.list_check);
    while (true) {
      // At every pass, so at least as often as the stop flag is looked for.
      if (replaced()) return leave();
      const MonoTime now = clock_.now();
      // The heartbeat itself is written by its own thread; the loop only
      // looks for the stop flag, often enough that `stop` returns at once.
      if (now >= next_stop_check_) {
        if (platform::exists(daemon_stop_path(paths_.root))) return stop();
        next_stop_check_ = later(now, timings_.stop_check);
      }
      if (now >= next_scan_) {
        after_scan(catch_up_scan(paths_, recorder_, refused_, log_));
        next_scan_ = later(now, scan_period_);
      }
      if (now >= next_check_) {
        TW_TRY(check_lists());
        next_check_ = later(now, timings_.list_check);
      }
      if (cooldown_end_ && now >= *cooldown_end_) {
        log_("溢出冷却到期,全量补扫兜底");
        after_scan(catch_up_scan(paths_, recorder_, refused_, log_));
        cooldown_end_.reset();
      }
      const std::vector<std::string> due = drain_due_paths(pending_, now);
      for (const std::string& key : due) {
        // A recording under way when the folder was replaced ends as it is;
        // no other begins.
        if (replaced()) return leave();
        handle_due(key);
      }
      // A burst's entries are written once, after its last file.
      if (!due.empty()) write_hashcache();
      // A recording leaves freed buffers the size of the hash cache behind;
      // an idle daemon gives them back.
      if (!due.empty() && pending_.empty()) platform::release_unused_memory();

      Received got = receiver_.receive(wait_time(now));
      switch (got.outcome) {
        case ReceiveOutcome::timeout:
          break;
        case ReceiveOutcome::disconnected:
          return Error("监听通道断开");
        case ReceiveOutcome::item:
          if (auto* error = std::get_if<platform::WatchError>(&*got.item)) {
            log_(fmt::format("监听事件异常: {}", error->text));
          } else {
            handle_event(std::get<platform::WatchEvent>(*got.item));
          }
          break;
      }
    }
  }

 private:
  Status stop() {
    write_hashcache();
    // No heartbeat may recreate daemon.pid after it is removed.
    heartbeat_.stop();
    log_("收到停止信号,退出");
    (void)platform::remove_file(daemon_pid_path(paths_.root));
    (void)platform::remove_file(daemon_stop_path(paths_.root));
    return ok();
  }

  // The data folder's path leads to another folder than the one locked, or
  // to none: moved away or deleted, and perhaps put back from a backup or
  // made again by init; or the folder locked is being deleted. One that
  // cannot be looked at is not taken for replaced.
  bool replaced() const { return !vault_stands(paths_); }

  // A line in the log of the folder locked, wherever it is now, while it is
  // a whole vault: a folder being deleted gets no log made again in it.
  // Paths in the line name the data folder as people know it.
  void log(std::string_view message) const {
    if (vault_whole(paths_)) daemon_log(paths_.root, paths_.shown_text(message));
  }

  // Ends the daemon whose data folder was replaced: the folder at the path is
  // the next start's to serve, and nothing more is written there, not even
  // the hash cache entries a batch holds (the vault lock is refused there).
  // The last line goes to the log of the folder that was locked, unless that
  // is being deleted.
  Status leave() {
    heartbeat_.stop();
    log_("数据目录已被移走或替换,退出");
    return ok();
  }

  // A failure keeps the entries for the next write; the documents' versions
  // are stored either way.
  void write_hashcache() {
    if (Status written = recorder_.finish(); !written) {
      log_(fmt::format("存证失败 {}: {}", path_text(paths_.hashcache), written.error().render()));
    }
  }

  // Rebuilds the watches when a list file changed, and also when a listed
  // folder appeared, vanished or now resolves elsewhere: a folder missing at
  // the last rebuild gets its watch without waiting for a list change.
  Status check_lists() {
    const ListStamp registry = list_stamp(paths_.registry);
    const ListStamp watch = list_stamp(paths_.watch);
    const bool lists_changed = registry != registry_stamp_ || watch != watch_stamp_;
    refresh_watch_set(set_, paths_);
    auto folders = watchable_folders(set_.folders);
    if (!lists_changed && folders == folders_) return ok();
    TW_TRY(rebuild_watches(paths_, watcher_, watched_, log_));
    log_("名单或守望目录已变化,重建监听");
    registry_stamp_ = registry;
    watch_stamp_ = watch;
    folders_ = std::move(folders);
    return ok();
  }

  Duration wait_time(MonoTime now) const {
    MonoTime next = std::min({next_stop_check_, next_scan_, next_check_});
    for (const auto& [key, due] : pending_) next = std::min(next, due);
    if (cooldown_end_) next = std::min(next, *cooldown_end_);
    const Duration wait = next - now;
    return wait <= kShortestWait ? kShortestWait : wait;
  }

  void handle_event(const platform::WatchEvent& event) {
    if (event.kind == platform::WatchEventKind::other && event.paths.empty()) {
      if (!cooldown_end_) {
        cooldown_end_ = later(clock_.now(), timings_.overflow_cooldown);
        log_("监听缓冲溢出(事件风暴),冷却后全量补扫兜底");
      }
      return;
    }
    refresh_watch_set(set_, paths_);
    for (const fs::path& path : event.paths) {
      // A removed file, or one moved away, falls out here.
      if (!recordable(path)) continue;
      std::string key = path_text(path);
      const bool qualifies =
          set_.registered.count(key) > 0 ||
          (is_under_watched_dir(path, set_.folders) && !is_ignored_path(path, set_.ignore));
      if (!qualifies) continue;
      // Every further event moves the due instant on: a file is handled once
      // it has been quiet for the debounce time. A new save gets every
      // attempt again.
      retries_.forget(key);
      pending_[std::move(key)] = later(clock_.now(), debounce_);
    }
  }

  // A text file of its own outside the data folder; checked again when it is
  // due, since a path may be due without an event (held back, failed).
  bool recordable(const fs::path& path) const {
    return is_plain_file(path) && is_supported_text(path) && !fence_.holds(path);
  }

  // Puts `key` on the schedule at `due` unless it is there already: the
  // outcome of handling it then decides what follows.
  void schedule_once(const std::string& key, MonoTime due) { pending_.try_emplace(key, due); }

  // A recording of `key` failed (now, or in a scan): it is tried again after
  // a pause, as long as attempts are left.
  void retry_later(const std::string& key) {
    if (auto pause = retries_.failed(key)) schedule_once(key, later(clock_.now(), *pause));
  }

  // What a catch-up scan leaves to the loop: the files it failed to record
  // are tried again, and every document whose change the throttle holds
  // back (by this daemon, an earlier one or another program) gets its due
  // instant.
  void after_scan(const std::vector<RecordFailure>& failures) {
    for (const RecordFailure& failure : failures) retry_later(failure.path);
    // A hash cache that cannot be read fails every recording, which says so.
    auto cache = recorder_.hashcache().current();
    if (!cache) return;
    const uint64_t interval = record_min_interval(paths_.config);
    for (const HeldBack& held :
         held_back_documents(**cache, interval, now_unix_secs(), clock_.now())) {
      schedule_once(held.path, held.due);
    }
  }

  // A change that the throttle held back just now is recorded once its
  // interval has passed: the saves in between make at most this one version.
  void record_when_due(const std::string& key, const fs::path& path) {
    auto vkey = vault_key(paths_, path);
    if (!vkey) return;
    auto cache = recorder_.hashcache().current();
    if (!cache) return;
    const auto found = (*cache)->find(*vkey);
    if (found == (*cache)->end() || !found->second.skipped) return;
    const MonoTime now = clock_.now();
    const auto due =
        held_back_due(found->second, record_min_interval(paths_.config), now_unix_secs(), now);
    // A change still noted as held back after its interval has passed was
    // not held back by this recording (the file's size and time are the
    // stored ones): it waits for its next save rather than be tried at once
    // again and again.
    if (due && *due > now) schedule_once(key, *due);
  }

  // Whether the daemon records `path`: a registered document, or a text file
  // in a watched folder outside the ignore list, registered here first. Such
  // a file whose entry is marked deleted is a document again: its entry is
  // revived, as the scan revives a document that is back.
  bool serves(const fs::path& path, const std::string& key) {
    // The lists as they are on disk now: the set is read again whenever a
    // list file changed, so a burst of files costs no list reading.
    refresh_watch_set(set_, paths_);
    if (set_.registered.count(key) > 0) return true;
    if (!is_under_watched_dir(path, set_.folders)) return false;
    if (is_ignored_path(path, load_ignore_set(paths_))) return false;
    auto added = register_file(paths_, path);
    // A failed registration is not logged; recording is tried all the same.
    if (added && *added) {
      log_(fmt::format("守望目录新文件已登记:{}", key));
    } else if (added) {
      (void)revive_registration(paths_, key);
    }
    return true;
  }

  void handle_due(const std::string& key) {
    pending_.erase(key);
    const fs::path path(key);
    if (!recordable(path)) {
      retries_.forget(key);
      return;
    }
    // A name without a repository key, or whose escaped Fossil name cannot
    // be stored, is never recorded, whatever is tried: said once, not at
    // every save.
    if (auto vkey = storable_vault_key(paths_, path); !vkey) {
      retries_.forget(key);
      if (refused_.insert(key).second) {
        log_(fmt::format("存证失败 {}: {}", key, vkey.error().render()));
      }
      return;
    }
    if (!serves(path, key)) {
      retries_.forget(key);
      return;
    }
    auto recorded = recorder_.record(path, kSource, std::nullopt);
    if (!recorded) {
      log_(fmt::format("存证失败 {}: {}", key, recorded.error().render()));
      retry_later(key);
      return;
    }
    retries_.forget(key);
    if (*recorded) {
      log_(fmt::format("已存证(external):{}", key));
    } else {
      record_when_due(key, path);
    }
  }

  const VaultPaths& paths_;
  MonotonicClock& clock_;
  const DaemonTimings timings_;
  const Duration scan_period_;
  const Duration debounce_;
  platform::FileWatcher& watcher_;
  ChannelReceiver& receiver_;
  const DaemonSettings settings_;
  Heartbeat& heartbeat_;
  const LogSink log_;
  const DataFolderFence fence_;
  // Holds the hash cache between recordings for the daemon's whole life.
  Recorder recorder_;
  RecordRetries retries_;
  RefusedNames refused_;

  WatchSet set_;
  ListStamp registry_stamp_;
  ListStamp watch_stamp_;
  std::vector<std::optional<fs::path>> folders_;
  std::vector<Watch> watched_;
  PendingMap pending_;
  MonoTime next_stop_check_;
  MonoTime next_scan_;
  MonoTime next_check_;
  std::optional<MonoTime> cooldown_end_;
};

}  // namespace

DaemonDeps real_daemon_deps() {
  return DaemonDeps{std::make_shared<SteadyClock>(), platform::create_file_watcher,
                    DaemonTimings{}};
}

namespace {

// The error of a daemon that found another one serving the data folder.
Error already_running(const std::string& holder) {
  return Error(ErrorKind::already_running,
               fmt::format("守护进程已在运行 (pid {}),先 tarnwick stop", holder));
}

// The reason a daemon ends, in the log of the folder `paths` hold: started
// in the background, it has no screen, and `start` finds the reason there.
void log_end(const VaultPaths& paths, const Error& error) {
  if (!vault_whole(paths)) return;
  daemon_log(paths.root, fmt::format("守护进程异常退出: {}", paths.shown(error).render()));
}

// The daemon once it holds the data folder's lock; an error it returns ends
// the daemon. `paths` hold the folder locked.
Status serve(const VaultPaths& paths, const DaemonDeps& deps, const DaemonSettings& settings,
             DaemonClaim& claim) {
  // The vault as this daemon writes it: every file through the folder
  // locked, and the vault lock taken only while that is still the vault at
  // the data folder's name. A recording, scan or list write waiting behind
  // another writer's lock gives up at a stop request, so that `stop` ends
  // the daemon in its usual time.
  VaultPaths served = paths;
  served.stop_flag = daemon_stop_path(paths.root);
  // Before the lock names this daemon: a stop request made once it does is
  // meant for it and stays.
  (void)platform::remove_file(served.stop_flag);
  Heartbeat heartbeat(served, claim, deps.timings.heartbeat);

  auto [sender, receiver] = make_channel();
  // The handler holds the only sender: dropping the watcher disconnects.
  auto watcher = deps.make_watcher(
      [tx = std::move(sender)](platform::WatchItem item) { tx.send(std::move(item)); });
  if (!watcher) return std::move(watcher).error().context("创建文件监听失败");
  DaemonLoop loop(served, deps, settings, **watcher, receiver, heartbeat);
  Status result = loop.run();
  // The watcher's thread ends before the daemon returns.
  watcher->reset();
  return result;
}

// Everything after the vault is open; an error it returns ends the daemon.
Status run_daemon(const VaultPaths& named, const DaemonDeps& deps) {
  // The one descriptor of the data folder this daemon ever writes through.
  TW_TRY_ASSIGN(auto paths, hold_vault(named));
  const DaemonSettings settings = daemon_settings(paths);
  // One daemon per data folder: the lock is held until this function
  // returns, or until the kernel ends the process. A refusal touches none of
  // the control files (daemon.pid, daemon.stop, daemon.log): they are the
  // other daemon's.
  auto claim = DaemonClaim::take(paths);
  if (!claim) {
    log_end(paths, claim.error());
    return std::move(claim).error();
  }
  if (!*claim) return already_running(probe_daemon(paths.root).pid_text());
  Status result = serve(paths, deps, settings, **claim);
  // Before the lock is let go: `stop` takes a daemon that let go of it for
  // ended, and the folder at the path may no longer be the one locked.
  if (!result) log_end(paths, result.error());
  return result;
}

}  // namespace

Status daemon_main(const DaemonDeps& deps) {
  TW_TRY_ASSIGN(auto vault, open_vault());
  return run_daemon(vault, deps);
}

namespace {

// One line per failed file, right after the summary that counts it.
void log_failures(const LogSink& log, const std::vector<RecordFailure>& failures,
                  std::vector<RecordFailure>& all) {
  for (const RecordFailure& failure : failures) {
    log(fmt::format("存证失败 {}: {}", failure.path, failure.reason));
    all.push_back(failure);
  }
}

}  // namespace

std::vector<RecordFailure> catch_up_scan(const VaultPaths& paths, Recorder& recorder,
                                         RefusedNames& refused, const LogSink& log) {
  std::vector<RecordFailure> failed;
  // New files only: what an interrupted watch left without a version is
  // registered, so the scan of registered files below records and counts it.
  auto found = scan_watched_dirs(paths, recorder, {});
  if (!found) {
    log(fmt::format("守望目录扫描失败: {}", found.error().render()));
  } else {
    if (found->registered > 0) {
      log(fmt::format("守望目录发现:新登记 {} / 基线存证 {} / 失败 {}", found->registered,
                      found->recorded, found->errors));
    }
    log_failures(log, found->failures, failed);
    for (const RecordFailure& name : found->refused) {
      if (refused.insert(name.path).second) {
        log(fmt::format("存证失败 {}: {}", lossy_utf8(name.path), name.reason));
      }
    }
    if (!found->incomplete.empty()) {
      log(fmt::format("守望目录扫描失败: {}", found->incomplete));
    }
  }
  auto report = scan_registered(paths, recorder, {});
  // The lists of a large vault were read whole: what the scan no longer
  // holds goes back to the system instead of staying with the idle daemon.
  platform::release_unused_memory();
  if (!report) {
    log(fmt::format("扫描失败: {}", report.error().render()));
    return failed;
  }
  log(fmt::format("补录扫描:补录 {} 无变化 {} 缺失待确认 {} 确认删除 {} 复活 {} 错误 {}",
                  report->recorded, report->unchanged, report->pending, report->deleted,
                  report->revived, report->errors));
  log_failures(log, report->failures, failed);
  return failed;
}

std::vector<std::string> drain_due_paths(const PendingMap& pending, MonoTime now) {
  std::vector<std::string> due;
  for (const auto& [key, when] : pending) {
    if (when <= now) due.push_back(key);
  }
  return due;
}

}  // namespace tw
