/*
 * Maps a regular file read-only and private, with its pages read in at once, and unmaps it in the
 * destructor. The descriptor is closed right after mmap because the mapping outlives it.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tw::platform {

Result<std::optional<MappedFile>> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Any failure to open gives an empty optional rather than an error, not only a missing file.
  if (fd < 0) return std::optional<MappedFile>();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Error::from_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error("不是普通文件");
  }
  // mmap refuses a zero length, so an empty file gets an object with no mapping, and bytes() is an
  // empty view.
  if (st.st_size == 0) {
    ::close(fd);
    return std::optional<MappedFile>(MappedFile(nullptr, 0));
  }
  const auto size = static_cast<size_t>(st.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  const int err = errno;
  ::close(fd);
  if (data == MAP_FAILED) return Error::from_errno(err);
  return std::optional<MappedFile>(MappedFile(static_cast<const char*>(data), size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace tw::platform
