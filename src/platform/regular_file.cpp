#include "platform/regular_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_lease.h"
#include "platform/unique_fd.h"

namespace tw::platform {
namespace {

constexpr const char* kNotRegular = "不是普通文件";

// A regular file open for reading, or why there is none.
struct Opened {
  UniqueFd fd;
  int err = 0;  // the system's error of the open or the metadata
  bool not_regular = false;
  uint64_t size = 0;
};

Opened open_regular(const std::filesystem::path& path) {
  Opened o;
  // Non-blocking, so that a FIFO or a device never holds the open up; a
  // lease being broken still does.
  UniqueFd fd = open_past_lease_breaks(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    o.err = errno;
    return o;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    o.err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    o.not_regular = true;
  } else {
    o.fd = std::move(fd);
    o.size = static_cast<uint64_t>(st.st_size);
  }
  return o;
}

// The file's bytes, one past the limit at most: that byte tells a file at
// the limit from a larger one, also one that grows while it is read. Closes
// `fd`.
Result<std::string> read_within(UniqueFd fd, uint64_t size_hint, uint64_t max_bytes) {
  const size_t cap = static_cast<size_t>(max_bytes) + 1;
  // Sized once from the file's length, so that a large file costs no
  // copies while it is read.
  std::string out(std::min<size_t>(std::max<uint64_t>(size_hint + 1, 4096), cap), '\0');
  size_t filled = 0;
  int err = 0;
  while (filled < cap) {
    if (filled == out.size()) out.resize(std::min(out.size() * 2, cap));
    const ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  fd.reset();
  if (err != 0) return Error::from_errno(err);
  if (filled > max_bytes) return Error(fmt::format("文件超过 {}MB 读取上限", max_bytes >> 20));
  out.resize(filled);
  return out;
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes) {
  Opened o = open_regular(path);
  if (o.err != 0) return Error::from_errno(o.err);
  if (o.not_regular) return Error(kNotRegular);
  return read_within(std::move(o.fd), o.size, max_bytes);
}

Result<std::optional<std::string>> read_regular_file_if_present(const std::filesystem::path& path,
                                                                uint64_t max_bytes) {
  Opened o = open_regular(path);
  if (o.err == ENOENT || o.err == ENOTDIR || o.not_regular) return std::optional<std::string>();
  if (o.err != 0) return Error::from_errno(o.err);
  TW_TRY_ASSIGN(auto bytes, read_within(std::move(o.fd), o.size, max_bytes));
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace tw::platform
