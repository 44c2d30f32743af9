#include "platform/regular_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tw::platform {
namespace {

// Closes the descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

Error too_large(uint64_t max_bytes) {
  return Error(fmt::format("文件超过 {}MB 读取上限", max_bytes >> 20));
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error::from_errno(errno);
  FdCloser closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return Error("不是普通文件");
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes);

  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    // The file may grow while it is read.
    if (out.size() > max_bytes) return too_large(max_bytes);
  }
}

}  // namespace tw::platform
