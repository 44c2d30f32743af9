/*
 * Process-level helpers behind the suites' shared header. TempDir makes and removes a scratch
 * folder, ScopedEnv keeps each variable's first value so its destructor can put it back, and
 * Sandbox combines the two, pointing home, data and XDG variables into its TempDir. The remaining
 * functions run or start child programs, write, read and compare files, and take a vault lock.
 * They throw std::runtime_error or abort instead of returning errors, so a test fails inside the
 * helper that went wrong.
 */
#include "support/test_support.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"
#include "support/eventually.h"

namespace tw::test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tw-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer is a mutable
  // std::string; path_ is set only once the folder exists.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Every step here uses the error_code overloads because a destructor must not throw; a failure
  // leaves files behind instead of ending the run.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Giving the owner full rights on each entry first lets remove_all descend into and empty
    // folders a test made read-only or unsearchable.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void ScopedEnv::remember(const std::string& name) {
  // Only the first value is kept: if HOME=/a is set to /b and then to /c, saved_ still holds /a,
  // and the destructor restores /a. A variable that was absent is saved as nullopt, so the
  // destructor unsets it again.
  if (saved_.count(name)) return;
  const char* v = std::getenv(name.c_str());
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

Sandbox::Sandbox() {
  // home() is created before HOME points at it, so any program started next finds that folder
  // existing.
  fs::create_directories(home());
  fs::create_directories(dir_.path() / "fossil-home");
  env_.set("HOME", home().string());
  env_.unset("USERPROFILE");
  env_.set("TARNWICK_HOME", data().string());
  env_.set("FOSSIL_HOME", (dir_.path() / "fossil-home").string());
  // A user who sets any of these would otherwise find a test's files among
  // their own: the web view keeps its storage under XDG_DATA_HOME, its caches
  // (and the graphics driver its shaders) under XDG_CACHE_HOME, and any
  // library may use the others.
  for (const auto& [variable, folder] :
       {std::pair{"XDG_CONFIG_HOME", "xdg-config"}, std::pair{"XDG_DATA_HOME", "xdg-data"},
        std::pair{"XDG_CACHE_HOME", "xdg-cache"}, std::pair{"XDG_STATE_HOME", "xdg-state"},
        std::pair{"XDG_RUNTIME_DIR", "xdg-runtime"}}) {
    fs::create_directories(dir_.path() / folder);
    env_.set(variable, (dir_.path() / folder).string());
  }
  // The runtime folder is its owner's alone, as the session's is.
  fs::permissions(dir_.path() / "xdg-runtime", fs::perms::owner_all, fs::perm_options::replace);
  env_.unset("TARNWICK_FOSSIL");
  env_.unset("TARNWICK_TRACE");
  // USER is set only when both are missing, so a user name already in the environment is left as
  // it is.
  if (!std::getenv("USER") && !std::getenv("LOGNAME")) env_.set("USER", "tarnwick-test");
}

RunResult run_program(const fs::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& set,
                      const std::vector<std::string>& unset, const fs::path& cwd) {
  platform::ChildSpec spec;
  spec.program = program.string();
  spec.args = args;
  spec.env_set = set;
  spec.env_unset = unset;
  spec.cwd = cwd;
  auto out = platform::run_captured(spec);
  if (!out)
    throw std::runtime_error("cannot run " + program.string() + ": " + out.error().render());
  return RunResult{static_cast<int>(out->exit_code), std::move(out->out), std::move(out->err)};
}

Result<pid_t> start_child(const std::string& program, const std::vector<std::string>& args) {
  auto path = platform::resolve_program(program);
  if (!path) return std::move(path).error();
  std::vector<std::string> words{*path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings held by words, so words must stay alive and unchanged until
  // posix_spawn has returned.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The signal state the spawn utility gives its children.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  // With these flags the child gets the default SIGPIPE action and an empty signal mask, whatever
  // this test process set for itself; without the flags both sets would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // The path is already resolved, so posix_spawn is used rather than posix_spawnp; it reports
  // failure as its return value, not through errno.
  const int rc = ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error::from_errno(rc);
  return pid;
}

std::optional<int> reap(pid_t pid, std::chrono::milliseconds limit) {
  std::optional<int> status;
  bool failed = false;
  eventually(
      [&] {
        int s = 0;
        const pid_t got = ::waitpid(pid, &s, WNOHANG);
        if (got == pid) status = s;
        // EINTR counts as neither done nor failed, so the next poll tries again; any other error,
        // such as no such child, stops polling with no status.
        failed = got < 0 && errno != EINTR;
        return status || failed;
      },
      limit);
  return status;
}

fs::path tarnwick_bin() {
  return fs::path(TARNWICK_BIN_DIR) / "tarnwick";
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void remove_folder(const fs::path& folder) {
  const bool removed = eventually([&] {
    std::error_code ec;
    fs::remove_all(folder, ec);
    // A nonzero error code makes eventually try again from a fresh listing of the folder.
    return !ec;
  });
  if (!removed) throw std::runtime_error("cannot remove " + folder.string());
}

std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = read_text(e.path());
    // std::hash is stable only within one run of the program, so these strings are meant for
    // snapshots taken in the same test.
    files[e.path().lexically_relative(folder)] = std::to_string(bytes.size()) + " bytes, hash " +
                                                 std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

std::string escaped(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      // The high nibble comes first, then the low one: byte 0x0A becomes \x0A, and 0x7F, just past
      // the printable range, becomes \x7F.
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two bytes cover U+0080 to U+07FF. For example, U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
    // 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

void write_script(const fs::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\n" + body);
  // This is mode 0755: the owner may edit the script, and anyone may read and run it.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

VaultLock held_lock(const fs::path& root) {
  auto lock = lock_vault(vault_paths(root));
  if (!lock) {
    // The error is printed first because abort ends the process without reporting why the lock was
    // refused.
    std::fprintf(stderr, "vault lock of %s: %s\n", root.c_str(), lock.error().render().c_str());
    std::abort();
  }
  return std::move(*lock);
}

}  // namespace tw::test
