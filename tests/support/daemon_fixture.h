// The set-up of the suites that run the daemon as a program: a vault made
// by init with a quick debounce and no throttle, a documents folder, and
// every daemon a test started ended with it, whatever the test did.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/daemon/daemon_files.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_paths.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::test {

// The program file process `pid` runs, or "" when it cannot be read.
std::string exe_of(pid_t pid);

// True when `pid` runs no more: gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid);

// The daemons serving `data`: processes of this program run with "daemon"
// in that folder, not ended.
std::vector<pid_t> daemons_of(const fs::path& data);

// Ends every daemon a test started that still runs, whatever the test did.
class DaemonGuard {
 public:
  DaemonGuard() = default;
  DaemonGuard(const DaemonGuard&) = delete;
  DaemonGuard& operator=(const DaemonGuard&) = delete;
  ~DaemonGuard() {
    for (const auto& [pid, program] : pids_) {
      const std::string exe = exe_of(pid);
      if ((exe == program || exe == program + " (deleted)") && ::getpgid(pid) == pid) {
        ::kill(-pid, SIGKILL);
      }
    }
  }
  // A daemon of `program` (by default the built program).
  void add(pid_t pid, const fs::path& program = tarnwick_bin()) {
    pids_.emplace_back(pid, fs::canonical(program).string());
  }

 private:
  std::vector<std::pair<pid_t, std::string>> pids_;
};

class DaemonE2E : public testing::Test {
 protected:
  void SetUp() override {
    RunResult init = run_program(tarnwick_bin(), {"init"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    // Quick debounce, and every save recorded.
    std::string config = read_text(paths_.config);
    for (auto [from, to] : {std::pair{"debounce_ms = 2500", "debounce_ms = 100"},
                            std::pair{"min_interval_sec = 180", "min_interval_sec = 0"}}) {
      const size_t at = config.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      config.replace(at, std::string(from).size(), to);
    }
    write_text(paths_.config, config);
    fs::create_directories(sb_.root() / "docs");
    docs_ = fs::canonical(sb_.root() / "docs");
  }

  // Sets the record throttle's interval in config.toml.
  void min_interval(int seconds) {
    std::string config = read_text(paths_.config);
    const std::string from = "min_interval_sec = 0";
    const size_t at = config.find(from);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, from.size(), "min_interval_sec = " + std::to_string(seconds));
    write_text(paths_.config, config);
  }

  void append(const fs::path& doc, const std::string& text) {
    std::ofstream out(doc, std::ios::app | std::ios::binary);
    out << text;
  }

  size_t versions(const fs::path& doc) {
    auto rows = fossil_file_history(paths_.checkout, *vault_key(paths_, doc));
    return rows ? rows->size() : 0;
  }

  std::string log() {
    std::error_code ec;
    if (!fs::exists(daemon_log_path(paths_.root), ec)) return "";
    return read_text(daemon_log_path(paths_.root));
  }

  // Starts the daemon as the desktop program does, reading both output
  // streams to their end; returns its pid.
  // `doc` made, registered and recorded, its list entry kept up to date: a
  // daemon's first scan then has nothing to write.
  void register_and_scan(const fs::path& doc) {
    write_text(doc, "first\n");
    ASSERT_EQ(run_program(tarnwick_bin(), {"register", doc.string()}).exit_code, 0);
    ASSERT_EQ(run_program(tarnwick_bin(), {"scan"}).exit_code, 0);
  }

  pid_t start() {
    RunResult r = run_program(tarnwick_bin(), {"start"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "✔ 守护进程已启动(日志:" + daemon_log_path(paths_.root).string() + ")\n");
    EXPECT_EQ(r.err, "");
    const pid_t pid = std::stoi(read_text(daemon_pid_path(paths_.root)));
    guard_.add(pid);
    return pid;
  }

  // A vault of its own whose daemon runs, `there` its environment; the
  // daemon's pid.
  pid_t start_another_vault(const std::vector<std::pair<std::string, std::string>>& there) {
    EXPECT_EQ(run_program(tarnwick_bin(), {"init"}, there).exit_code, 0);
    RunResult started = run_program(tarnwick_bin(), {"start"}, there);
    EXPECT_EQ(started.exit_code, 0) << started.err;
    const pid_t pid = std::stoi(read_text(daemon_pid_path(there.front().second)));
    guard_.add(pid);
    return pid;
  }

  // `count` starts at once: exactly one daemon serves the data folder, one
  // start says it started it and the others name it. Its pid.
  pid_t one_daemon_after_parallel_starts(size_t count) {
    std::vector<RunResult> results(count);
    std::vector<std::thread> starts;
    for (RunResult& result : results) {
      starts.emplace_back([&result] { result = run_program(tarnwick_bin(), {"start"}); });
    }
    for (std::thread& t : starts) t.join();
    std::vector<pid_t> serving;
    EXPECT_TRUE(eventually([&] {
      serving = daemons_of(paths_.root);
      return serving.size() == 1;
    })) << serving.size();
    if (serving.empty()) {
      ADD_FAILURE() << "no daemon serves the data folder";
      return 0;
    }
    const pid_t pid = serving.front();
    for (pid_t p : serving) guard_.add(p);
    int started = 0;
    for (const RunResult& r : results) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      if (r.out.starts_with("✔ 守护进程已启动")) {
        ++started;
      } else {
        EXPECT_EQ(r.out, "○ 守护进程已在运行 (pid " + std::to_string(pid) + ")\n");
      }
    }
    EXPECT_EQ(started, 1);
    return pid;
  }

  // `stop` asks the daemon `pid` to end, it does, and none is left.
  void expect_stopped_by_stop(pid_t pid) {
    RunResult stop = run_program(tarnwick_bin(), {"stop"});
    EXPECT_EQ(stop.exit_code, 0) << stop.err;
    EXPECT_EQ(stop.out, "✔ 守护进程已停止 (pid " + std::to_string(pid) + ")\n");
    // Stopped once it let go of its lock, after which it writes nothing; on a
    // busy machine its process may take a moment more to be gone.
    EXPECT_TRUE(eventually([&] { return ended(pid); }, std::chrono::seconds(10)));
    EXPECT_EQ(status_line(), "守护进程     未运行");
    EXPECT_TRUE(daemons_of(paths_.root).empty());
  }

  // The daemon's line of `status`.
  std::string status_line() {
    RunResult r = run_program(tarnwick_bin(), {"status"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t at = r.out.find("守护进程     ");
    if (at == std::string::npos) return r.out;
    return r.out.substr(at, r.out.find('\n', at) - at);
  }

  // True when the newest version of `doc` holds `text` and came from the
  // daemon.
  bool recorded(const fs::path& doc, const std::string& text) {
    const std::string key = *vault_key(paths_, doc);
    auto rows = fossil_file_history(paths_.checkout, key);
    if (!rows || rows->empty() || (*rows)[0].comment != "[external] " + key) return false;
    auto bytes = fossil_cat(paths_.checkout, key_to_native_path(key), (*rows)[0].uuid);
    return bytes && *bytes == text;
  }

  Sandbox sb_;
  VaultPaths paths_ = vault_paths(sb_.data());
  fs::path docs_;
  DaemonGuard guard_;
};

}  // namespace tw::test
