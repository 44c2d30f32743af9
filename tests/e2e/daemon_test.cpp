// The daemon as a user runs it: `start` in the background, an editor's
// atomic save recorded, `stop` asking politely and by force, and pid files
// that name no daemon of this data folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/daemon/daemon_files.h"
#include "core/daemon/daemon_lock.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/daemon_fixture.h"
#include "support/daemon_heartbeat.h"
#include "support/eventually.h"
#include "support/live_lock_holder.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(DaemonE2E, StartedWithPipesItRecordsAnAtomicSaveAndStopsOnRequest) {
  const fs::path doc = docs_ / "a.md";
  write_text(doc, "first\n");
  ASSERT_EQ(run_program(tarnwick_bin(), {"register", doc.string()}).exit_code, 0);

  const pid_t pid = start();
  ASSERT_TRUE(eventually([&] { return log().find("补录扫描") != std::string::npos; })) << log();

  RunResult again = run_program(tarnwick_bin(), {"start"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "○ 守护进程已在运行 (pid " + std::to_string(pid) + ")\n");
  // Refused, a second daemon leaves the running one's files alone.
  const std::string log_before = log();
  RunResult second = run_program(tarnwick_bin(), {"daemon"});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err, "✘ 守护进程已在运行 (pid " + std::to_string(pid) + "),先 tarnwick stop\n");
  EXPECT_EQ(log(), log_before);

  // As editors save: a new file renamed over the document. Saved again now
  // and then, in case the first save came before the watch existed.
  const std::string text = "second, saved by rename\n";
  auto save = [&] {
    write_text(docs_ / ".a.md.swp", text);
    fs::rename(docs_ / ".a.md.swp", doc);
  };
  save();
  auto last_save = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] {
    if (std::chrono::steady_clock::now() - last_save > 5s) {
      save();
      last_save = std::chrono::steady_clock::now();
    }
    return recorded(doc, text);
  })) << log();
  EXPECT_NE(log().find("已存证(external):" + doc.string() + "\n"), std::string::npos) << log();

  const auto asked = std::chrono::steady_clock::now();
  RunResult stop = run_program(tarnwick_bin(), {"stop"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "✔ 守护进程已停止 (pid " + std::to_string(pid) + ")\n");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s);
  EXPECT_TRUE(eventually([&] { return ended(pid); }));
  EXPECT_FALSE(fs::exists(daemon_pid_path(paths_.root)));
  EXPECT_FALSE(fs::exists(daemon_stop_path(paths_.root)));
  EXPECT_TRUE(log().ends_with("  收到停止信号,退出\n")) << log();
}

TEST_F(DaemonE2E, HeldBackSavesAreRecordedWhenTheirIntervalEndsAndABurstMakesAtMostTwoVersions) {
  min_interval(2);
  const fs::path doc = docs_ / "y.md";
  write_text(doc, "x\n");
  ASSERT_EQ(run_program(tarnwick_bin(), {"register", doc.string()}).exit_code, 0);
  start();
  ASSERT_TRUE(eventually([&] { return log().find("补录扫描") != std::string::npos; })) << log();

  // Each save lands within the interval of the version before it: held
  // back, then recorded when the interval ends, with no further edit.
  std::string text = "x\n";
  for (const char* line : {"a\n", "b\n"}) {
    append(doc, line);
    text += line;
    ASSERT_TRUE(eventually([&] { return recorded(doc, text); })) << line << log();
  }

  const size_t before = versions(doc);
  const auto burst_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    const std::string line = "burst " + std::to_string(i) + "\n";
    append(doc, line);
    text += line;
    std::this_thread::sleep_for(80ms);
  }
  // About 1.6 s of saves: at most one version per interval they span, and
  // the held-back last one. A loaded machine may stretch the burst.
  const auto spanned = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - burst_start) /
                       2s;
  ASSERT_TRUE(eventually([&] { return recorded(doc, text); })) << log();
  EXPECT_LE(versions(doc) - before, 2u + static_cast<size_t>(spanned)) << log();
}

TEST_F(DaemonE2E, LinksInAWatchedFolderAreNeverFollowedIntoTheVault) {
  const fs::path secret = sb_.root() / "private" / "id_key";
  write_text(secret, "SECRET KEY\n");
  const fs::path outside = sb_.root() / "outside";
  write_text(outside / "x.md", "outside\n");
  ASSERT_EQ(run_program(tarnwick_bin(), {"watch", docs_.string()}).exit_code, 0);
  start();
  ASSERT_TRUE(eventually([&] { return log().find("补录扫描") != std::string::npos; })) << log();

  fs::create_symlink(secret, docs_ / "notes.md");
  fs::create_directory_symlink(outside, docs_ / "sub");
  write_text(docs_ / "sub" / "x.md", "changed through the link\n");
  // A real save after the links: once it is recorded, the links' events
  // have been handled too.
  const fs::path real = docs_ / "real.md";
  write_text(real, "real\n");
  ASSERT_TRUE(eventually([&] { return recorded(real, "real\n"); })) << log();

  EXPECT_EQ(versions(secret), 0u);
  EXPECT_EQ(versions(docs_ / "notes.md"), 0u);
  EXPECT_EQ(versions(outside / "x.md"), 0u);
  EXPECT_EQ(versions(docs_ / "sub" / "x.md"), 0u);
  const std::string registry = read_text(paths_.registry);
  EXPECT_EQ(registry.find("notes.md"), std::string::npos) << registry;
  EXPECT_EQ(registry.find("x.md"), std::string::npos) << registry;
  EXPECT_EQ(log().find("notes.md"), std::string::npos) << log();
}

TEST_F(DaemonE2E, StopWithoutADaemon) {
  RunResult r = run_program(tarnwick_bin(), {"stop"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "○ 守护进程未运行\n");
}

TEST_F(DaemonE2E, ADaemonThatCannotReactIsEndedByForce) {
  const pid_t pid = start();
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  RunResult r = run_program(tarnwick_bin(), {"stop"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✔ 守护进程已强制停止 (pid " + std::to_string(pid) + ")\n");
  EXPECT_TRUE(eventually([&] { return ended(pid); }));
  EXPECT_FALSE(fs::exists(daemon_pid_path(paths_.root)));
  EXPECT_FALSE(fs::exists(daemon_stop_path(paths_.root)));
}

// Behind another writer that keeps the vault lock, each attempt at a
// recording ends with the time-out and is logged, the next comes after its
// pause, the lock stays with its holder, and `stop` asks the daemon to end.
TEST_F(DaemonE2E, ARecordingBehindALiveHolderTimesOutAndIsTriedAgain) {
  const fs::path doc = docs_ / "a.md";
  ASSERT_NO_FATAL_FAILURE(register_and_scan(doc));
  const fs::path lock = paths_.root / "lock";
  LiveLockHolder holder(lock);
  ASSERT_TRUE(holder.holding());
  sb_.env().set("TARNWICK_LOCK_WAIT_MS", "300");
  const pid_t pid = start();
  ASSERT_TRUE(eventually([&] { return log().find("补录扫描") != std::string::npos; })) << log();

  const std::string failed = "  存证失败 " + doc.string() +
                             ": 等待 vault 写锁超时(另一进程持有超过 10s: " + lock.string() + ")\n";
  // Saved until the first attempt failed (the save may come before the
  // watch exists); then the next attempt comes after its pause.
  auto last_save = std::chrono::steady_clock::now() - 10s;
  ASSERT_TRUE(eventually([&] {
    if (std::chrono::steady_clock::now() - last_save > 5s) {
      append(doc, "more\n");
      last_save = std::chrono::steady_clock::now();
    }
    return count_of(log(), failed) >= 1;
  })) << log();
  ASSERT_TRUE(eventually([&] { return count_of(log(), failed) >= 2; })) << log();
  EXPECT_EQ(read_text(lock), holder.text());
  expect_stopped_by_stop(pid);
  EXPECT_EQ(read_text(lock), holder.text());
}

// A daemon waiting behind another writer's lock when `stop` asks it to end
// gives up the wait and ends in stop's usual time, without being forced.
TEST_F(DaemonE2E, StopEndsADaemonWaitingBehindALiveHolder) {
  const fs::path doc = docs_ / "a.md";
  ASSERT_NO_FATAL_FAILURE(register_and_scan(doc));
  const fs::path lock = paths_.root / "lock";
  LiveLockHolder holder(lock);
  ASSERT_TRUE(holder.holding());
  // A wait that would outlast stop's patience.
  sb_.env().set("TARNWICK_LOCK_WAIT_MS", "600000");
  const pid_t pid = start();
  ASSERT_TRUE(eventually([&] { return log().find("补录扫描") != std::string::npos; })) << log();

  // Saved until the daemon waits in line for the lock (the save may come
  // before the watch exists).
  auto waiting = [&] {
    for (const auto& entry : fs::directory_iterator(paths_.root)) {
      if (entry.path().filename().string().starts_with("lock.q-")) return true;
    }
    return false;
  };
  auto last_save = std::chrono::steady_clock::now() - 10s;
  ASSERT_TRUE(eventually([&] {
    if (std::chrono::steady_clock::now() - last_save > 5s) {
      append(doc, "more\n");
      last_save = std::chrono::steady_clock::now();
    }
    return waiting();
  })) << log();

  expect_stopped_by_stop(pid);
  const std::string text = log();
  EXPECT_NE(text.find("  存证失败 " + doc.string() + ": 收到停止信号,放弃等待 vault 写锁(" +
                      lock.string() + ")\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("  收到停止信号,退出\n")) << text;
  EXPECT_EQ(read_text(lock), holder.text());
}

// A clock set back (daemon.pid from the future), a clock stepped forward or
// a resume from suspend (daemon.pid aged), or a deleted daemon.pid: the
// daemon still runs, no second one starts, and stop ends it before it says so.
TEST_F(DaemonE2E, ClockStepsAndADeletedPidFileNeverLetASecondDaemonIn) {
  const fs::path pid_file = daemon_pid_path(paths_.root);
  for (const char* change : {"+1 hour", "-20 seconds", "rm"}) {
    SCOPED_TRACE(change);
    const pid_t pid = start();
    const std::string running = "○ 守护进程已在运行 (pid " + std::to_string(pid) + ")\n";
    if (std::string(change) == "rm") {
      fs::remove(pid_file);
    } else {
      ASSERT_EQ(run_program("touch", {"-d", change, pid_file.string()}).exit_code, 0);
    }
    RunResult again = run_program(tarnwick_bin(), {"start"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, running);
    EXPECT_EQ(status_line(), "守护进程     运行中 (pid " + std::to_string(pid) + ")");
    EXPECT_EQ(daemons_of(paths_.root), std::vector<pid_t>{pid});

    expect_stopped_by_stop(pid);
  }
}

// A clean-up that removes daemon.lock, or moves a copy over it, while the
// daemon runs: the daemon is still seen, status names it within a heartbeat,
// no second one starts, and stop ends it.
TEST_F(DaemonE2E, ARemovedOrReplacedDaemonLockNeverLetsASecondDaemonIn) {
  const fs::path lock = daemon_lock_path(paths_.root);
  for (const char* change : {"rm", "copy moved over", "stale copy moved over"}) {
    SCOPED_TRACE(change);
    const pid_t pid = start();
    const std::string running = "守护进程     运行中 (pid " + std::to_string(pid) + ")";
    if (std::string(change) == "rm") {
      fs::remove(lock);
    } else {
      const std::string record = std::string(change) == "copy moved over"
                                     ? read_text(lock)
                                     : "4194304 1 00000000000000000000 ready\n";
      write_text(paths_.root / "daemon.lock.copy", record);
      fs::rename(paths_.root / "daemon.lock.copy", lock);
    }
    const std::string line = status_line();
    EXPECT_TRUE(line == running || line == "守护进程     运行中 (pid 未知)") << line;
    // The daemon writes its record again at its next beat.
    EXPECT_TRUE(eventually([&] { return status_line() == running; }));
    RunResult again = run_program(tarnwick_bin(), {"start"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "○ 守护进程已在运行 (pid " + std::to_string(pid) + ")\n");
    EXPECT_EQ(daemons_of(paths_.root), std::vector<pid_t>{pid});

    expect_stopped_by_stop(pid);
  }
}

// A fresh daemon.pid naming a live daemon that holds no lock of this data
// folder (another vault's) is no daemon here: status says none runs, stop
// has nothing to stop and leaves that daemon alone, start starts one.
TEST_F(DaemonE2E, APidFileNamingAnotherVaultsDaemonIsNoDaemonHere) {
  const fs::path other = sb_.root() / "other";
  const std::vector<std::pair<std::string, std::string>> there = {
      {"TARNWICK_HOME", other.string()}};
  pid_t elsewhere = 0;
  ASSERT_NO_FATAL_FAILURE(elsewhere = start_another_vault(there));
  const std::string id = std::to_string(elsewhere);
  // Fresh before each command.
  auto named = [&] { write_text(daemon_pid_path(paths_.root), id); };

  named();
  EXPECT_EQ(status_line(), "守护进程     未运行");
  named();
  RunResult stop = run_program(tarnwick_bin(), {"stop"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "○ 守护进程未运行\n");
  EXPECT_FALSE(ended(elsewhere));

  named();
  const pid_t pid = start();
  EXPECT_NE(pid, elsewhere);
  EXPECT_EQ(daemons_of(paths_.root), std::vector<pid_t>{pid});
  expect_stopped_by_stop(pid);
  EXPECT_FALSE(ended(elsewhere));

  RunResult stopped = run_program(tarnwick_bin(), {"stop"}, there);
  EXPECT_EQ(stopped.out, "✔ 守护进程已停止 (pid " + id + ")\n");
}

// The data folder replaced while its daemon runs, as a backup is put back
// (moved away and a copy put in its place) or a vault made again (deleted,
// then init), with a save just after: the daemon ends, its last line in the
// log of the folder it served, without a write into the folder now at the
// path; four starts at once then leave one daemon serving it, shown
// running, which stop ends.
TEST_F(DaemonE2E, AReplacedDataFolderIsServedByTheNextStartsDaemonAlone) {
  const fs::path doc = docs_ / "a.md";
  ASSERT_NO_FATAL_FAILURE(register_and_scan(doc));
  const fs::path aside = sb_.root() / "data.old";
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved away, copied back" : "deleted, made again");
    const pid_t old = start();
    ASSERT_TRUE(eventually([&] { return log().find("补录扫描") != std::string::npos; })) << log();
    if (moved) {
      fs::remove_all(aside);
      fs::rename(paths_.root, aside);
      ASSERT_EQ(run_program("cp", {"-a", aside.string(), paths_.root.string()}).exit_code, 0);
    } else {
      remove_folder(paths_.root);
      ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
    }
    const auto put_there = files_below(paths_.root);
    append(doc, moved ? "saved after the move\n" : "saved after the new init\n");
    EXPECT_TRUE(eventually([&] { return ended(old); }));
    EXPECT_EQ(files_below(paths_.root), put_there);
    if (moved) {
      const std::string text = read_text(daemon_log_path(aside));
      EXPECT_TRUE(text.ends_with("  数据目录已被移走或替换,退出\n")) << text;
    }

    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(pid = one_daemon_after_parallel_starts(4));
    EXPECT_EQ(status_line(), "守护进程     运行中 (pid " + std::to_string(pid) + ")");
    expect_stopped_by_stop(pid);
  }
}

// daemon.lock copied from another vault whose daemon runs, over that of this
// vault while its own daemon runs: start and status never name the other
// vault's daemon, and stop ends this vault's alone.
TEST_F(DaemonE2E, ADaemonLockCopiedFromAnotherVaultNamesNoDaemonHere) {
  const fs::path other = sb_.root() / "other";
  const std::vector<std::pair<std::string, std::string>> there = {
      {"TARNWICK_HOME", other.string()}};
  pid_t elsewhere = 0;
  ASSERT_NO_FATAL_FAILURE(elsewhere = start_another_vault(there));
  const pid_t pid = start();
  const std::string id = std::to_string(pid);
  // Copied before each command, as the daemon puts its own back at its beat.
  auto copied = [&] {
    ASSERT_EQ(run_program(
                  "cp", {daemon_lock_path(other).string(), daemon_lock_path(paths_.root).string()})
                  .exit_code,
              0);
  };

  ASSERT_NO_FATAL_FAILURE(copied());
  RunResult again = run_program(tarnwick_bin(), {"start"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "○ 守护进程已在运行 (pid " + id + ")\n");

  ASSERT_NO_FATAL_FAILURE(copied());
  const std::string line = status_line();
  EXPECT_TRUE(line == "守护进程     运行中 (pid " + id + ")" ||
              line == "守护进程     运行中 (pid 未知)")
      << line;

  ASSERT_NO_FATAL_FAILURE(copied());
  RunResult stop = run_program(tarnwick_bin(), {"stop"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "✔ 守护进程已停止 (pid " + id + ")\n");
  EXPECT_TRUE(eventually([&] { return ended(pid); }));
  EXPECT_FALSE(ended(elsewhere));
  EXPECT_EQ(daemons_of(other), std::vector<pid_t>{elsewhere});

  RunResult stopped = run_program(tarnwick_bin(), {"stop"}, there);
  EXPECT_EQ(stopped.out, "✔ 守护进程已停止 (pid " + std::to_string(elsewhere) + ")\n");
}

TEST_F(DaemonE2E, EightStartsAtOnceLeaveOneDaemon) {
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(pid = one_daemon_after_parallel_starts(8));
  EXPECT_EQ(probe_daemon(paths_.root).pid(), static_cast<uint32_t>(pid));
  // The daemons that lost wrote nothing into the log of the one that runs.
  EXPECT_EQ(log().find("守护进程已在运行"), std::string::npos) << log();
  RunResult stop = run_program(tarnwick_bin(), {"stop"});
  EXPECT_EQ(stop.out, "✔ 守护进程已停止 (pid " + std::to_string(pid) + ")\n");
}

TEST_F(DaemonE2E, AKilledDaemonIsGoneAtOnceAndAStoppedOneIsNamedHungAndNotJoined) {
  pid_t pid = start();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return status_line() == "守护进程     未运行"; }));
  pid = start();

  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // Stopped for good, it beats no more: its last beat is made as old as it
  // would be after 20 s, beyond the silence that names a daemon hung.
  ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
  age_heartbeat(paths_.root, 20s);
  const std::string prefix = "守护进程     无响应 (pid " + std::to_string(pid) + "):已 ";
  const std::string line = status_line();
  ASSERT_TRUE(line.starts_with(prefix)) << line;
  EXPECT_TRUE(line.ends_with(" 秒没有心跳,可能已挂起,可用 tarnwick stop 结束")) << line;
  RunResult again = run_program(tarnwick_bin(), {"start"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(again.err.starts_with("✘ 守护进程 (pid " + std::to_string(pid) + ") 已 "))
      << again.err;
  EXPECT_EQ(daemons_of(paths_.root), std::vector<pid_t>{pid});

  RunResult stop = run_program(tarnwick_bin(), {"stop"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "✔ 守护进程已强制停止 (pid " + std::to_string(pid) + ")\n");
  EXPECT_TRUE(eventually([&] { return ended(pid); }, std::chrono::seconds(10)));
}

TEST_F(DaemonE2E, PidFilesNamingNoDaemonOfOursNeverGetASignal) {
  // A process of the user's that is no daemon: it must survive.
  platform::ChildSpec sleeper{"sleep", {"60"}, {}, {}, {}};
  auto other = platform::spawn_detached(sleeper, platform::DetachedStreams::null);
  ASSERT_TRUE(other);
  const std::vector<std::string> contents = {"1", "0", "4294967295", std::to_string(*other)};

  // One data folder each, all stopped at once: each stop waits its full time.
  std::vector<fs::path> folders;
  for (size_t i = 0; i < contents.size(); ++i) {
    const fs::path data = sb_.root() / ("data" + std::to_string(i));
    folders.push_back(data);
    RunResult init = run_program(tarnwick_bin(), {"init"}, {{"TARNWICK_HOME", data.string()}});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    write_text(daemon_pid_path(data), contents[i]);
  }
  std::vector<RunResult> results(contents.size());
  std::vector<std::thread> stops;
  for (size_t i = 0; i < contents.size(); ++i) {
    stops.emplace_back([&, i] {
      results[i] = run_program(tarnwick_bin(), {"stop"}, {{"TARNWICK_HOME", folders[i].string()}});
    });
  }
  for (std::thread& t : stops) t.join();

  // None of them is a daemon of its vault: none is running, none is signalled.
  for (size_t i = 0; i < contents.size(); ++i) {
    EXPECT_EQ(results[i].exit_code, 0) << contents[i] << results[i].err;
    EXPECT_EQ(results[i].out, "○ 守护进程未运行\n") << contents[i];
    EXPECT_FALSE(fs::exists(daemon_stop_path(folders[i]))) << contents[i];
  }
  EXPECT_EQ(::kill(*other, 0), 0);  // still there
  ::kill(*other, SIGKILL);
  ::waitpid(*other, nullptr, 0);
}

}  // namespace
}  // namespace tw::test
