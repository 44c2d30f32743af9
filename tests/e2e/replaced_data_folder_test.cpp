// The data folder replaced or deleted while writers record into it: the
// daemon recording a stream of saves, a `record` held at its shadow copy.
// Whatever stands at the data folder's name afterwards is left exactly as it
// was put there until a program is started for it; a recording under way
// ends in the folder it began in, or fails; a deleted folder is gone for
// good; and both repositories stay whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/daemon_fixture.h"
#include "support/eventually.h"
#include "support/private_mounts.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// Every entry below `folder`: its kind, and for a file its size, content and
// modification time, for a link its target. What any write leaves changes it.
std::map<std::string, std::string> entries_below(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(folder).string();
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) {
      found[name] = "gone while listed";
    } else if (S_ISDIR(st.st_mode)) {
      found[name] = "folder";
    } else if (S_ISLNK(st.st_mode)) {
      found[name] = "link to " + fs::read_symlink(it->path(), ec).string();
    } else {
      const std::string bytes = read_text(it->path());
      found[name] = std::to_string(bytes.size()) + " bytes, hash " +
                    std::to_string(std::hash<std::string>{}(bytes)) + ", modified " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
  }
  return found;
}

// A text of about `bytes` bytes, one line of which tells the `round`: as an
// editor saves it, a little changed each time.
std::string text_of(size_t round, size_t bytes) {
  std::string text = "save " + std::to_string(round) + "\n";
  for (size_t line = 0; text.size() < bytes; ++line) text += "line " + std::to_string(line) + "\n";
  return text;
}

// Saves two documents the way an editor does, until dropped: a small one
// every 200 ms and one of 5 MiB every second.
class Editor {
 public:
  Editor(fs::path small, fs::path large)
      : small_(std::move(small)), large_(std::move(large)), thread_([this] { run(); }) {}
  ~Editor() {
    stop_ = true;
    thread_.join();
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

 private:
  void run() {
    for (size_t round = 0; !stop_; ++round) {
      write_text(small_, text_of(round, 2000));
      if (round % 5 == 0) write_text(large_, text_of(round, 5u << 20));
      std::this_thread::sleep_for(200ms);
    }
  }

  const fs::path small_;
  const fs::path large_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ReplacedDataFolder : public DaemonE2E {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DaemonE2E::SetUp());
    small_ = docs_ / "small.md";
    large_ = docs_ / "large.md";
    write_text(large_, text_of(0, 5u << 20));
    ASSERT_NO_FATAL_FAILURE(register_and_scan(small_));
    ASSERT_EQ(run_program(tarnwick_bin(), {"register", large_.string()}).exit_code, 0);
  }

  // Fossil finds nothing wrong in the repository of the data folder `data`.
  static void expect_whole(const fs::path& data) {
    RunResult checked =
        run_program("fossil", {"test-integrity", "-R", (data / "vault.fossil").string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find(" 0 errors"), std::string::npos) << checked.out;
  }

  // The daemon `old`, recording while the data folder is replaced by
  // `replace`, ends; the folder put at the name is left as it was put there
  // until a program is started for it; then four starts leave one daemon,
  // which records, a new document records by hand, and both repositories
  // are whole. `aside` is where the replaced folder went.
  void expect_replaced_cleanly(pid_t old, const std::function<void()>& replace,
                               const fs::path& aside) {
    // Long enough for a few versions of each document.
    std::this_thread::sleep_for(1500ms);
    replace();
    const auto put_there = entries_below(paths_.root);
    EXPECT_TRUE(eventually([&] { return ended(old); }, 10s)) << "the old daemon runs on";
    // Saves go on meanwhile: nothing of them may reach the folder put there.
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(entries_below(paths_.root), put_there);
    const std::string last = read_text(daemon_log_path(aside));
    EXPECT_TRUE(last.ends_with("  数据目录已被移走或替换,退出\n")) << last;

    pid_t served = 0;
    ASSERT_NO_FATAL_FAILURE(served = one_daemon_after_parallel_starts(4));
    EXPECT_EQ(status_line(), "守护进程     运行中 (pid " + std::to_string(served) + ")");
    const fs::path fresh = docs_ / ("new-" + std::to_string(served) + ".md");
    write_text(fresh, "a new document\n");
    RunResult recorded = run_program(tarnwick_bin(), {"record", fresh.string()});
    EXPECT_EQ(recorded.exit_code, 0) << recorded.err;
    EXPECT_TRUE(recorded.out.starts_with("✔")) << recorded.out;
    expect_stopped_by_stop(served);
    expect_whole(paths_.root);
    expect_whole(aside);
  }

  fs::path small_;
  fs::path large_;
};

// Moved away and copied back, a backup moved in, the data folder's link
// pointed at a copy: each while the daemon records a stream of saves. A copy
// is only taken of a folder nothing writes, as README asks: one taken while a
// version is stored can hold the repository caught midway. So the folder
// moved away is copied back once its daemon has ended; the backup and the
// copy the link is pointed at are taken before the daemon starts, and put at
// the name while it records.
TEST_F(ReplacedDataFolder, WhatIsPutAtTheNameWhileTheDaemonRecordsIsLeftAsItWasPut) {
  Editor editor(small_, large_);
  struct Case {
    const char* change;
    std::function<void(const fs::path& aside, pid_t old)> replace;
  };
  const fs::path backup = sb_.root() / "backup";
  const fs::path real = sb_.root() / "data.real";
  const fs::path copy = sb_.root() / "data.copy";
  const std::vector<Case> cases = {
      {"moved away, copied back",
       [&](const fs::path& aside, pid_t old) {
         fs::rename(paths_.root, aside);
         ASSERT_TRUE(eventually([&] { return ended(old); }, 10s)) << "the old daemon runs on";
         RunResult copied = run_program("cp", {"-a", aside.string(), paths_.root.string()});
         ASSERT_EQ(copied.exit_code, 0) << copied.err;
       }},
      {"a backup moved in",
       [&](const fs::path& aside, pid_t) {
         fs::rename(paths_.root, aside);
         fs::rename(backup, paths_.root);
       }},
      {"the link pointed at a copy",
       [&](const fs::path& aside, pid_t) {
         fs::rename(real, aside);
         fs::create_symlink(copy, sb_.root() / "link.new");
         fs::rename(sb_.root() / "link.new", paths_.root);
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const fs::path aside = sb_.root() / ("data.old-" + std::to_string(++round));
    if (std::string(c.change) == "a backup moved in") {
      ASSERT_EQ(run_program("cp", {"-a", paths_.root.string(), backup.string()}).exit_code, 0);
    }
    if (std::string(c.change) == "the link pointed at a copy") {
      // The data folder's name is a link from now on.
      fs::rename(paths_.root, real);
      fs::create_symlink(real, paths_.root);
      ASSERT_EQ(run_program("cp", {"-a", real.string(), copy.string()}).exit_code, 0);
    }
    const pid_t old = start();
    ASSERT_NO_FATAL_FAILURE(expect_replaced_cleanly(
        old, [&] { c.replace(aside, old); }, aside));
  }
}

// A bind mount put over the data folder while the daemon records: the daemon
// ends, and the folder mounted there is left as it was.
TEST_F(ReplacedDataFolder, AFolderMountedOverTheDataFolderIsLeftAsItWasMounted) {
  Editor editor(small_, large_);
  const fs::path copy = sb_.root() / "mounted";
  ASSERT_EQ(run_program("cp", {"-a", paths_.root.string(), copy.string()}).exit_code, 0);
  // The daemon must see the mount: it runs in the child's mount namespace.
  const auto failure = in_private_mounts([&]() -> std::string {
    RunResult started = run_program(tarnwick_bin(), {"start"});
    if (started.exit_code != 0) return "start: " + started.err;
    const pid_t old = std::stoi(read_text(daemon_pid_path(paths_.root)));
    std::this_thread::sleep_for(1500ms);
    if (!bind_mount(copy, paths_.root)) {
      ::kill(-old, SIGKILL);
      return "bind mount refused";
    }
    const auto put_there = entries_below(paths_.root);
    const bool gone = eventually([&] { return ended(old); }, 10s);
    if (!gone) ::kill(-old, SIGKILL);
    std::this_thread::sleep_for(1000ms);
    if (!gone) return "the old daemon runs on";
    if (entries_below(paths_.root) != put_there) return "the folder mounted there changed";
    return "";
  });
  if (!failure) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(*failure, "");
  expect_whole(paths_.root);
  expect_whole(copy);
}

// What `rm -rf` left of `data`: each file, and the folders that hold one.
// Folders alone are what a Fossil commit under way when the deletion began
// leaves: its journal stood in a folder the instant `rm` emptied it, and
// Fossil removed it itself when the commit ended.
std::vector<std::string> files_left(const fs::path& data) {
  std::vector<std::string> files;
  for (const auto& [name, kind] : entries_below(data)) {
    if (kind != "folder") files.push_back(name + ": " + kind);
  }
  return files;
}

// `rm -rf` of the data folder while the daemon records: it succeeds, the
// daemon ends within moments, and nothing is made there again. Only a
// journal of a commit already under way may stand in the way for an
// instant; then a second `rm -rf` succeeds.
TEST_F(ReplacedDataFolder, ADataFolderDeletedUnderTheDaemonStaysDeleted) {
  Editor editor(small_, large_);
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    if (round > 1) {
      ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
      ASSERT_EQ(run_program(tarnwick_bin(), {"register", small_.string()}).exit_code, 0);
      ASSERT_EQ(run_program(tarnwick_bin(), {"register", large_.string()}).exit_code, 0);
    }
    const pid_t old = start();
    std::this_thread::sleep_for(1000ms);
    RunResult removed = run_program("rm", {"-rf", paths_.root.string()});
    EXPECT_TRUE(eventually([&] { return ended(old); }, 10s)) << "the daemon runs on";
    if (removed.exit_code != 0) {
      EXPECT_EQ(files_left(paths_.root), std::vector<std::string>{}) << removed.err;
      removed = run_program("rm", {"-rf", paths_.root.string()});
    }
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(paths_.root));
    if (fs::exists(paths_.root)) fs::remove_all(paths_.root);
  }
}

// A writer held for three seconds at its first write of the shadow copy of
// `doc` (a preloaded library of the test's own), while the data folder is
// moved away and a copy put in its place.
class HeldAtTheShadow : public ReplacedDataFolder {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReplacedDataFolder::SetUp());
    doc_ = docs_ / "held.md";
    write_text(doc_, "first\n");
    ASSERT_EQ(run_program(tarnwick_bin(), {"register", doc_.string()}).exit_code, 0);
    RunResult recorded = run_program(tarnwick_bin(), {"record", doc_.string()});
    ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
    shadow_ = paths_.checkout / doc_.relative_path();
    ASSERT_TRUE(fs::exists(shadow_)) << shadow_;
    reached_ = sb_.root() / "reached";
    release_ = sb_.root() / "release";
  }

  std::vector<std::pair<std::string, std::string>> hold_env() const {
    return {{"LD_PRELOAD", HOLD_PRELOAD_LIB},
            {"TW_HOLD_FILE", shadow_.string()},
            {"TW_HOLD_CALLS", "write"},
            {"TW_HOLD_REACHED", reached_.string()},
            {"TW_HOLD_RELEASE", release_.string()}};
  }

  // Once the writer is held: the data folder moved to `aside` and a copy
  // put at its name; what stands there then.
  std::map<std::string, std::string> replace_while_held(const fs::path& aside) {
    EXPECT_TRUE(eventually([&] { return fs::exists(reached_); }, 60s)) << "never held";
    fs::rename(paths_.root, aside);
    EXPECT_EQ(run_program("cp", {"-a", aside.string(), paths_.root.string()}).exit_code, 0);
    auto put_there = entries_below(paths_.root);
    std::this_thread::sleep_for(3s);
    write_text(release_, "");
    return put_there;
  }

  // The newest version of the document in the vault of `data`.
  std::string newest_in(const fs::path& data) {
    RunResult shown = run_program(tarnwick_bin(), {"show", doc_.string(), "--at", "head"},
                                  {{"TARNWICK_HOME", data.string()}});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    return shown.out;
  }

  fs::path doc_;
  fs::path shadow_;
  fs::path reached_;
  fs::path release_;
};

TEST_F(HeldAtTheShadow, ARecordEndsInTheFolderItLockedAndLeavesTheCopyAsItWas) {
  write_text(doc_, "second\n");
  const fs::path aside = sb_.root() / "data.old";
  std::optional<RunResult> recorded;
  std::thread record([&] {
    recorded = run_program(tarnwick_bin(), {"record", doc_.string()}, hold_env());
  });
  const auto put_there = replace_while_held(aside);
  record.join();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->exit_code, 0) << recorded->err;
  EXPECT_TRUE(recorded->out.starts_with("✔")) << recorded->out;
  EXPECT_EQ(entries_below(paths_.root), put_there);
  EXPECT_EQ(newest_in(aside), "second\n");
  EXPECT_EQ(newest_in(paths_.root), "first\n");
  expect_whole(aside);
  expect_whole(paths_.root);
}

TEST_F(HeldAtTheShadow, TheDaemonEndsItsRecordingInTheFolderItLockedAndLeavesTheCopyAsItWas) {
  RunResult started = run_program(tarnwick_bin(), {"start"}, hold_env());
  ASSERT_EQ(started.exit_code, 0) << started.err;
  const pid_t old = std::stoi(read_text(daemon_pid_path(paths_.root)));
  guard_.add(old);
  // A save after the catch-up scan, which the daemon records as it comes.
  ASSERT_TRUE(eventually([&] { return log().find("补录扫描") != std::string::npos; })) << log();
  write_text(doc_, "second\n");
  const fs::path aside = sb_.root() / "data.old";
  const auto put_there = replace_while_held(aside);
  EXPECT_TRUE(eventually([&] { return ended(old); }, 10s)) << "the old daemon runs on";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(entries_below(paths_.root), put_there);
  const std::string log = read_text(daemon_log_path(aside));
  EXPECT_NE(log.find("已存证(external):" + doc_.string()), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("  数据目录已被移走或替换,退出\n")) << log;
  EXPECT_EQ(newest_in(aside), "second\n");
  EXPECT_EQ(newest_in(paths_.root), "first\n");
  expect_whole(aside);
  expect_whole(paths_.root);
}

}  // namespace
}  // namespace tw::test
