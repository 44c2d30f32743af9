/*
 * Reads the process's variables, folders and user from libc and /proc, growing buffers where a
 * length cannot be known beforehand.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tw::platform {

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Status unset_env_var(const char* name) {
  if (::unsetenv(name) != 0) return Error::from_errno(errno);
  return ok();
}

Result<std::filesystem::path> current_dir() {
  std::vector<char> buf(4096);
  // getcwd fails with ERANGE while the buffer is too short, so it grows 4096, 8192, 16384 until
  // the path fits.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Error::from_errno(errno);
    buf.resize(buf.size() * 2);
  }
  return std::filesystem::path(buf.data());
}

Result<std::filesystem::path> self_exe_path() {
  std::vector<char> buf(4096);
  while (true) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Error::from_errno(errno);
    // readlink neither adds a NUL nor reports truncation, so a result that fills the buffer may be
    // cut and the buffer doubles.
    if (static_cast<size_t>(n) < buf.size())
      return std::filesystem::path(std::string(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> login_name() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it sets no limit; 16384 is used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_name);
}

}  // namespace tw::platform
