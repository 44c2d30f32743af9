// Helpers for every suite: temporary folders, environment changes that undo
// themselves, running the built programs, and a vault made with real Fossil.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/vault_lock.h"

namespace tw::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Sets or unsets variables of this process; restores them when dropped.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// This process works in `folder` until dropped, as a daemon works in its
// data folder: how others tell that it serves that vault.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() {
    std::error_code ec;
    fs::current_path(saved_, ec);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path saved_;
};

// An isolated world for one test: HOME, TARNWICK_HOME, FOSSIL_HOME and
// every XDG folder a program writes (configuration, data, cache, state and
// runtime) point into a temporary folder, set in this process, so that no
// program a test starts reaches the user's own.
class Sandbox {
 public:
  Sandbox();
  const fs::path& root() const { return dir_.path(); }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path data() const { return dir_.path() / "data"; }
  // XDG_DATA_HOME: where the desktop program's web view keeps its storage.
  fs::path xdg_data() const { return dir_.path() / "xdg-data"; }
  ScopedEnv& env() { return env_; }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` and the current environment plus `set`, minus
// `unset`, in `cwd` (empty: the current folder).
RunResult run_program(const fs::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& set = {},
                      const std::vector<std::string>& unset = {}, const fs::path& cwd = {});

// Starts `program` (a path, or a name looked up in PATH) with `args` and
// returns at once: the child shares this test's streams and stays in its
// process group, so unlike a detached child it leads no group of its own.
// The caller waits for it.
Result<pid_t> start_child(const std::string& program, const std::vector<std::string>& args);

// Polls until `pid`, our child, has ended: its wait status, or none after
// `limit`, which only keeps a broken build from hanging.
std::optional<int> reap(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The built command-line program.
fs::path tarnwick_bin();

void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);

// Removes `folder` with all it holds, trying again while a process that still
// writes into it adds a file between the listing and the removal, as a user
// runs `rm -rf` again.
void remove_folder(const fs::path& folder);

// Every regular file below `folder`, by its path relative to it, with its
// size and a hash of its bytes: what a folder holds, to compare before and
// after, named readably when they differ.
std::map<std::string, std::string> files_below(const fs::path& folder);

// `bytes` with everything outside printable ASCII as \xNN, so that a failing
// case names its input readably.
std::string escaped(std::string_view bytes);

// The UTF-8 form of code point `cp`, for tables built from code points.
std::string utf8_of(char32_t cp);

// Writes an executable shell script.
void write_script(const fs::path& path, const std::string& body);

// The vault lock of data folder `root`, for a test that writes list files
// itself; ends the run when it cannot be taken.
VaultLock held_lock(const fs::path& root);

}  // namespace tw::test
