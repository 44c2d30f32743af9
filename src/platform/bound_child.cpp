#include "platform/bound_child.h"

#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tw::platform {
namespace {

// The child runs a handful of system calls on this stack before exec.
constexpr size_t kStackBytes = 256 * 1024;

struct ChildArgs {
  const BoundStart* start;
  pid_t parent;
  // Written by the child, read by the parent once the child has exec'd or
  // exited: 0, or the errno of the step that failed.
  volatile int error;
  // Where the child also writes that errno when it has a copy of our memory
  // instead (under ThreadSanitizer, see start_bound_child), or -1.
  int report_fd;
};

// Records the errno of the step that failed where the parent reads it.
void fail(ChildArgs* a, int error) {
  a->error = error;
  if (a->report_fd >= 0) (void)!::write(a->report_fd, &error, sizeof error);
}

// Puts `fd` at `target`; when it is there already it only loses
// close-on-exec.
bool place(int fd, int target) {
  if (fd < 0) return true;
  if (fd == target) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
  }
  return ::dup2(fd, target) == target;
}

// Writes `text` into the file `path`, as /proc wants it: whole, at once.
bool write_whole(const char* path, const char* text, size_t size) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text, size) == static_cast<ssize_t>(size);
  const int err = errno;
  ::close(fd);
  errno = err;
  return written;
}

// "ID ID 1": the id mapped to itself, one id wide. No formatting library
// here: the child may call async-signal-safe functions only.
size_t identity_map(uint32_t id, char* out) {
  char digits[16];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + id % 10);
    id /= 10;
  } while (id != 0);
  size_t at = 0;
  for (int copy = 0; copy < 2; ++copy) {
    for (size_t i = n; i > 0; --i) out[at++] = digits[i - 1];
    out[at++] = ' ';
  }
  out[at++] = '1';
  return at;
}

// Enters the folder held under its private name, in the namespaces the
// clone gave the child. The folder is mounted by the name it has now, looked
// up in the new mount namespace (a mount of our own namespace cannot be
// bound into it), then checked to be the folder held.
bool enter_private_folder(const PrivateFolder& f) {
  if (f.own_users) {
    char map[48];
    if (!write_whole("/proc/self/setgroups", "deny", 4)) return false;
    if (!write_whole("/proc/self/uid_map", map, identity_map(f.uid, map))) return false;
    if (!write_whole("/proc/self/gid_map", map, identity_map(f.gid, map))) return false;
  }
  // Nothing mounted here reaches the namespace we came from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  char name[4096];
  const ssize_t n = ::readlink(f.held_link, name, sizeof name - 1);
  if (n < 0) return false;
  name[n] = '\0';
  if (::mount(name, kPrivateFolderName, nullptr, MS_BIND, nullptr) != 0) return false;
  struct stat mounted {};
  struct stat held {};
  if (::stat(kPrivateFolderName, &mounted) != 0 || ::fstat(f.held, &held) != 0) return false;
  if (mounted.st_dev != held.st_dev || mounted.st_ino != held.st_ino) {
    errno = ESTALE;
    return false;
  }
  return ::chdir(f.cwd) == 0;
}

// The child, on its own stack in our memory, while the starting thread
// waits for exec or exit: async-signal-safe calls only.
int child_main(void* arg) {
  auto* a = static_cast<ChildArgs*>(arg);
  const BoundStart& s = *a->start;

  // Every signal is blocked (the parent did that before the clone). A
  // handler of ours must never run here, on the parent's memory: each caught
  // signal returns to its default before the mask opens, as exec would do
  // anyway. SIGPIPE, which the program ignores, starts at its default too.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction sa;
    if (::sigaction(sig, nullptr, &sa) != 0) continue;  // reserved by the C library
    const bool caught = sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
    if (!caught && !(sig == SIGPIPE && sa.sa_handler == SIG_IGN)) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    (void)::sigaction(sig, &dfl, nullptr);
  }

  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    fail(a, errno);
    ::_exit(127);
  }
  // The parent died before the signal was set: nobody would send it now.
  if (::getppid() != a->parent) ::_exit(127);

  // Before the streams are placed, which may replace the folder's descriptor.
  if (s.private_folder != nullptr) {
    if (!enter_private_folder(*s.private_folder)) {
      fail(a, errno);
      ::_exit(127);
    }
  } else if (s.cwd >= 0 && ::fchdir(s.cwd) != 0) {
    fail(a, errno);
    ::_exit(127);
  }
  if (!place(s.in, 0) || !place(s.out, 1) || !place(s.err, 2)) {
    fail(a, errno);
    ::_exit(127);
  }
  sigset_t none;
  ::sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(s.program, s.argv, s.envp);
  fail(a, errno);
  ::_exit(127);
}

}  // namespace

Result<pid_t> start_bound_child(const BoundStart& start) {
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return Error::from_errno(errno);
  ChildArgs args{&start, ::getpid(), 0, -1};
  // ThreadSanitizer keeps its record of this thread in memory a child on our
  // memory would spoil (its calls run on that record until it execs), so
  // under it the child gets a copy of our memory and reports a failure
  // through a pipe that its exec closes.
#if defined(__SANITIZE_THREAD__)
  constexpr int kShare = 0;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    ::munmap(stack, kStackBytes);
    return Error::from_errno(err);
  }
  args.report_fd = report[1];
#else
  constexpr int kShare = CLONE_VM;
#endif

  // No signal may reach a handler in the child before it has reset them.
  sigset_t all, saved;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &saved);
  // CLONE_VFORK: this thread goes on only once the child has exec'd or
  // exited, so the stack and `args` outlive every use the child makes.
  int namespaces = 0;
  if (start.private_folder != nullptr) {
    namespaces = CLONE_NEWNS | (start.private_folder->own_users ? CLONE_NEWUSER : 0);
  }
  const pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kStackBytes,
                            kShare | CLONE_VFORK | SIGCHLD | namespaces, &args);
  const int clone_error = errno;
#if defined(__SANITIZE_THREAD__)
  ::close(report[1]);
  int reported = 0;
  if (pid >= 0 && ::read(report[0], &reported, sizeof reported) == sizeof reported) {
    args.error = reported;
  }
  ::close(report[0]);
#endif
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  // The child's first frame never returns, so under AddressSanitizer its
  // redzones stay poisoned in the shadow we share; without this, the next
  // mapping placed here (a SQLite -shm file, say) reads as a stack overflow.
  ASAN_UNPOISON_MEMORY_REGION(stack, kStackBytes);
  ::munmap(stack, kStackBytes);

  if (pid < 0) return Error::from_errno(clone_error);
  if (const int failed = args.error; failed != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error::from_errno(failed);
  }
  return pid;
}

}  // namespace tw::platform
