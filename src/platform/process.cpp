#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "base/path_text.h"
#include "platform/bound_child.h"
#include "platform/environment.h"
#include "platform/open_folder.h"
#include "platform/program_search.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

std::string absolute_from_cwd(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  auto cwd = current_dir();
  if (!cwd) return path;
  return (*cwd / path).string();
}

bool entry_names(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

// Environment of the child: ours, without `env_unset`, with `env_set`
// replacing or adding names.
std::vector<std::string> child_environment(const ChildSpec& spec) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    bool dropped = false;
    for (const auto& [name, value] : spec.env_set) dropped = dropped || entry_names(entry, name);
    for (const std::string& name : spec.env_unset) dropped = dropped || entry_names(entry, name);
    if (!dropped) env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : spec.env_set) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

enum class Streams { captured, null_detached, inherit_detached, inherit };

struct Spawned {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
};

// Whether the folder open as `fd` is where its own name leads: not once it
// is deleted, or covered by a mount put over it. A program finds its
// working folder by that name (getcwd) and opens its files by it, so a
// child started in a covered folder would work in the one covering it.
bool named_by_itself(int fd) {
  std::error_code ec;
  const fs::path name = fs::read_symlink(descriptor_path(fd), ec);
  if (ec) return false;
  struct stat at_name {};
  struct stat open {};
  return ::stat(name.c_str(), &at_name) == 0 && ::fstat(fd, &open) == 0 &&
         at_name.st_dev == open.st_dev && at_name.st_ino == open.st_ino;
}

Error covered_folder(const fs::path& cwd) {
  return Error("工作目录已被删除或被别的目录遮盖:" + path_text(cwd));
}

// A working folder that lies in a folder this process holds open, reached
// through its descriptor: "/proc/self/fd/N" and the path below it.
struct HeldPlace {
  int held = -1;
  fs::path below;
};

std::optional<HeldPlace> held_place(const fs::path& cwd) {
  const std::string_view prefix = kOwnDescriptors;
  const std::string text = cwd.string();
  if (!text.starts_with(prefix)) return std::nullopt;
  const size_t end = text.find('/', prefix.size());
  const std::string digits = text.substr(
      prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  HeldPlace place{std::stoi(digits), {}};
  if (end != std::string::npos) place.below = fs::path(text.substr(end + 1)).lexically_normal();
  // Below it only, never above.
  if (!place.below.empty() && *place.below.begin() == "..") return std::nullopt;
  return place;
}

// Whether the child would miss something of its own under the private name:
// its program, or a home, configuration or temporary folder it is told of.
bool hidden_by_private_name(const std::vector<std::string>& env, const std::string& program) {
  const std::string name = std::string(kPrivateFolderName) + "/";
  if (program.starts_with(name)) return true;
  for (const std::string& entry : env) {
    for (const std::string var : {"HOME=", "FOSSIL_HOME=", "TMPDIR=", "XDG_CONFIG_HOME="}) {
      if (entry.starts_with(var) && entry.substr(var.size()).starts_with(name)) return true;
    }
  }
  return false;
}

// The start of a child that ends with its parent: the same streams, folder
// and signal state as the posix_spawn start below. In a folder held open,
// the child works under a private name of that folder where the system
// gives it namespaces of its own; else in the folder's descriptor.
Result<Spawned> spawn_bound(const ChildSpec& spec, Streams streams, std::vector<char*>& argv,
                            std::vector<char*>& envp, const std::vector<std::string>& env,
                            Spawned child, const UniqueFd& out_w, const UniqueFd& err_w,
                            const UniqueFd& folder) {
  UniqueFd null_in;
  if (streams != Streams::inherit) {
    null_in = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_in.get() < 0) return Error::from_errno(errno);
  }
  BoundStart start;
  start.program = argv[0];
  start.argv = argv.data();
  start.envp = envp.data();
  start.in = null_in.get();
  start.out = out_w.get();
  start.err = err_w.get();
  start.cwd = folder.get();

  const auto place = held_place(spec.cwd);
  if (place && !hidden_by_private_name(env, argv[0])) {
    const std::string link = descriptor_path(place->held).string();
    const std::string cwd = (fs::path(kPrivateFolderName) / place->below).string();
    PrivateFolder private_folder;
    private_folder.held = place->held;
    private_folder.held_link = link.c_str();
    private_folder.cwd = cwd.c_str();
    private_folder.uid = ::geteuid();
    private_folder.gid = ::getegid();
    private_folder.own_users = private_folder.uid != 0;
    start.private_folder = &private_folder;
    // Refused (no namespaces here, the folder deleted or covered): started
    // as any other child, and checked as one.
    if (auto pid = start_bound_child(start)) {
      child.pid = *pid;
      return child;
    }
    start.private_folder = nullptr;
  }
  if (folder && !named_by_itself(folder.get())) return covered_folder(spec.cwd);
  TW_TRY_ASSIGN(auto pid, start_bound_child(start));
  child.pid = pid;
  return child;
}

Result<Spawned> spawn(const ChildSpec& spec, Streams streams) {
  TW_TRY_ASSIGN(auto program, resolve_program(spec.program));

  std::vector<std::string> argv_s;
  argv_s.push_back(program);
  argv_s.insert(argv_s.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_s = child_environment(spec);
  std::vector<char*> argv = c_strings(argv_s);
  std::vector<char*> envp = c_strings(env_s);

  // The working folder is opened here and entered from its descriptor: a
  // folder reached through a descriptor of ours ("/proc/self/fd/N/...") is
  // the child's too, and nothing renamed in between changes where it runs.
  UniqueFd folder;
  if (!spec.cwd.empty()) {
    folder = UniqueFd(::open(spec.cwd.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!folder) return Error::from_errno(errno);
  }

  Spawned child;
  UniqueFd out_w, err_w;
  if (streams == Streams::captured) {
    int p_out[2], p_err[2];
    if (::pipe2(p_out, O_CLOEXEC) != 0) return Error::from_errno(errno);
    child.out = UniqueFd(p_out[0]);
    out_w = UniqueFd(p_out[1]);
    if (::pipe2(p_err, O_CLOEXEC) != 0) return Error::from_errno(errno);
    child.err = UniqueFd(p_err[0]);
    err_w = UniqueFd(p_err[1]);
  }

  const bool detached = streams == Streams::null_detached || streams == Streams::inherit_detached;
  if (spec.life == ChildLife::ends_with_parent && !detached) {
    return spawn_bound(spec, streams, argv, envp, env_s, std::move(child), out_w, err_w, folder);
  }
  if (folder && !named_by_itself(folder.get())) return covered_folder(spec.cwd);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);

  // First, before any descriptor is closed or replaced.
  if (folder) posix_spawn_file_actions_addfchdir_np(&fa, folder.get());
  if (streams != Streams::inherit && streams != Streams::inherit_detached) {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (streams == Streams::captured) {
    posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&fa, err_w.get(), 2);
  } else if (streams == Streams::null_detached) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (detached) {
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  }

  // The command line ignores SIGPIPE; children start with default handling.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (detached) {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&attr, flags);

  const int rc = ::posix_spawn(&child.pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error::from_errno(rc);
  return child;
}

Result<unsigned> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error::from_errno(errno);
  }
  if (WIFEXITED(status)) return static_cast<unsigned>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<unsigned>(WTERMSIG(status));
  return 1u;
}

// Reads both pipes until each reaches end of file.
void drain(UniqueFd& out_fd, UniqueFd& err_fd, std::string& out, std::string& err) {
  char buf[65536];
  pollfd fds[2] = {{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

Result<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return Error::from_errno(ENOENT);
  if (program.find('/') != std::string::npos) return absolute_from_cwd(program);
  const std::string path = env_var("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  if (auto found = find_in_folders(path, program)) return absolute_from_cwd(found->string());
  return Error::from_errno(ENOENT);
}

Result<ProcessOutput> run_captured(const ChildSpec& spec) {
  TW_TRY_ASSIGN(auto child, spawn(spec, Streams::captured));
  ProcessOutput result;
  drain(child.out, child.err, result.out, result.err);
  TW_TRY_ASSIGN(auto code, wait_for(child.pid));
  result.exit_code = code;
  return result;
}

Result<unsigned> run_inherited(const ChildSpec& spec) {
  TW_TRY_ASSIGN(auto child, spawn(spec, Streams::inherit));
  return wait_for(child.pid);
}

Result<pid_t> spawn_detached(const ChildSpec& spec, DetachedStreams streams) {
  TW_TRY_ASSIGN(auto child,
                spawn(spec, streams == DetachedStreams::null ? Streams::null_detached
                                                             : Streams::inherit_detached));
  return child.pid;
}

bool reap_if_ended(pid_t pid) {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return got == pid;
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace tw::platform
