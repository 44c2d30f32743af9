// Preloaded into a program under test (LD_PRELOAD), this library makes a
// race certain: at the program's first call that changes one named file (a
// write or a truncation through a descriptor of it, a rename onto its name)
// it holds the program until the test says so, or ends it there.
//
//   TW_HOLD_FILE     the file, as an absolute path without links
//   TW_HOLD_PREFIX   instead, any file whose name starts with this (for
//                    writes and truncations)
//   TW_HOLD_ACTION   "hold" (the default), "kill" (SIGKILL before the call)
//                    or "split" (a write goes half through, then holds)
//   TW_HOLD_CALLS    which calls count: any of "write", "truncate",
//                    "rename", joined by ","; all when unset
//   TW_HOLD_REACHED  created when the call is reached
//   TW_HOLD_RELEASE  the hold ends once this exists (at most after a minute)
//   TW_HOLD_NO_EXCHANGE  when set, a rename that would swap two names fails
//                    with EINVAL, as on a file system that swaps none
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> g_fired{false};
thread_local bool t_inside = false;

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool counts(const char* kind) {
  const char* calls = std::getenv("TW_HOLD_CALLS");
  if (calls == nullptr) return true;
  const std::string list = std::string(",") + calls + ",";
  return list.find(std::string(",") + kind + ",") != std::string::npos;
}

const char* held_file() {
  const char* file = std::getenv("TW_HOLD_FILE");
  return file != nullptr && *file != '\0' ? file : nullptr;
}

bool has_held_prefix(int fd, const char* prefix) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool is_held_fd(int fd) {
  const char* prefix = std::getenv("TW_HOLD_PREFIX");
  if (prefix != nullptr && *prefix != '\0') return has_held_prefix(fd, prefix);
  const char* file = held_file();
  if (file == nullptr) return false;
  struct stat a {};
  struct stat b {};
  return ::fstat(fd, &a) == 0 && S_ISREG(a.st_mode) && ::stat(file, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `name` relative to the folder `dirfd`, as an absolute path.
std::string absolute_at(int dirfd, const char* name) {
  if (name[0] == '/') return name;
  char base[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (::getcwd(base, sizeof base) == nullptr) return name;
  } else {
    const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
    const ssize_t n = ::readlink(link.c_str(), base, sizeof base - 1);
    if (n < 0) return name;
    base[n] = '\0';
  }
  return std::string(base) + "/" + name;
}

bool is_held_name(int dirfd, const char* name) {
  const char* file = held_file();
  return file != nullptr && name != nullptr && absolute_at(dirfd, name) == file;
}

bool first() {
  bool expected = false;
  return g_fired.compare_exchange_strong(expected, true);
}

bool splitting() {
  const char* action = std::getenv("TW_HOLD_ACTION");
  return action != nullptr && std::strcmp(action, "split") == 0;
}

// The moment of the race: the test is told, then the program waits or ends.
void arrive() {
  t_inside = true;
  if (const char* reached = std::getenv("TW_HOLD_REACHED")) {
    const int fd = ::open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  const char* action = std::getenv("TW_HOLD_ACTION");
  if (action != nullptr && std::strcmp(action, "kill") == 0) ::kill(::getpid(), SIGKILL);
  const char* release = std::getenv("TW_HOLD_RELEASE");
  for (int waited = 0; release != nullptr && waited < 12000; ++waited) {
    struct stat st {};
    if (::stat(release, &st) == 0) break;
    ::usleep(5000);
  }
  t_inside = false;
}

// Whether this call through `fd` is the one to stop at.
bool stop_at_fd(int fd, const char* kind) {
  if (t_inside || g_fired.load() || !counts(kind) || !is_held_fd(fd)) return false;
  return first();
}

using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);

// A write that goes half through before the hold: a reader meanwhile finds
// the file torn.
ssize_t split_write(int fd, const void* buf, size_t n, off_t at) {
  static const auto real_pwrite = real<pwrite_fn>("pwrite64");
  const size_t half = n / 2;
  const ssize_t done = real_pwrite(fd, buf, half, at);
  if (done < 0 || static_cast<size_t>(done) < half) return done;
  arrive();
  const ssize_t rest = real_pwrite(fd, static_cast<const char*>(buf) + half, n - half,
                                   at + static_cast<off_t>(half));
  return rest < 0 ? rest : static_cast<ssize_t>(half) + rest;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (stop_at_fd(fd, "write")) {
    if (splitting()) {
      const off_t at = ::lseek(fd, 0, SEEK_CUR);
      const ssize_t done = split_write(fd, buf, n, at);
      if (done > 0) ::lseek(fd, done, SEEK_CUR);
      return done;
    }
    arrive();
  }
  return next(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static const auto next = real<pwrite_fn>("pwrite");
  if (stop_at_fd(fd, "write")) {
    if (splitting()) return split_write(fd, buf, n, at);
    arrive();
  }
  return next(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  static const auto next = real<pwrite_fn>("pwrite64");
  if (stop_at_fd(fd, "write")) {
    if (splitting()) return split_write(fd, buf, n, at);
    arrive();
  }
  return next(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static const auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (stop_at_fd(fd, "write")) arrive();
  return next(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
  static const auto next = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  if (stop_at_fd(fd, "write")) arrive();
  return next(fd, iov, count, at);
}

int ftruncate(int fd, off_t length) {
  static const auto next = real<int (*)(int, off_t)>("ftruncate");
  if (stop_at_fd(fd, "truncate")) arrive();
  return next(fd, length);
}

int ftruncate64(int fd, off_t length) {
  static const auto next = real<int (*)(int, off_t)>("ftruncate64");
  if (stop_at_fd(fd, "truncate")) arrive();
  return next(fd, length);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if ((flags & RENAME_EXCHANGE) != 0 && std::getenv("TW_HOLD_NO_EXCHANGE") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (!t_inside && !g_fired.load() && counts("rename") && is_held_name(to_dir, to) && first()) {
    arrive();
  }
  return next(from_dir, from, to_dir, to, flags);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  if (!t_inside && !g_fired.load() && counts("rename") && is_held_name(to_dir, to) && first()) {
    arrive();
  }
  return next(from_dir, from, to_dir, to);
}

int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  if (!t_inside && !g_fired.load() && counts("rename") && is_held_name(AT_FDCWD, to) && first()) {
    arrive();
  }
  return next(from, to);
}

}  // extern "C"
