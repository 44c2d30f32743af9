/*
 * Copies a whole regular file into anonymous memory, which a FileSnapshot then owns. The memory
 * starts at one page-rounded byte past the stat size and doubles with mremap whenever a read fills
 * it. The final size is what the reads actually returned, not what fstat said. capacity_ is kept
 * so the destructor unmaps exactly what was mapped.
 */
#include "platform/file_snapshot.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tw::platform {
namespace {

// Rounds up to whole pages: with 4096-byte pages, 5000 becomes (5000+4095)/4096*4096 = 8192, and
// an empty file's 0+1 becomes 4096.
size_t page_rounded(size_t n) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// Zeroed memory of our own, its pages put in place by one system call.
char* map_memory(size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

}  // namespace

Result<std::optional<FileSnapshot>> FileSnapshot::read(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A missing file is an empty optional, not an error.
    if (errno == ENOENT) return std::optional<FileSnapshot>();
    return Error::from_errno(errno);
  }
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
  // One byte more than the file holds: a read that fills it has met a file
  // that grew meanwhile, and goes on.
  size_t capacity = page_rounded(static_cast<size_t>(st.st_size) + 1);
  char* data = map_memory(capacity);
  if (data == nullptr) {
    const int err = errno;
    ::close(fd);
    return Error::from_errno(err);
  }
  FileSnapshot snap(data, capacity, 0);
  while (true) {
    // Full means the file grew past the stat size. mremap may move the mapping, so data_ is
    // reassigned, e.g. 8192 to 16384.
    if (snap.size_ == snap.capacity_) {
      void* grown = ::mremap(snap.data_, snap.capacity_, snap.capacity_ * 2, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) {
        const int err = errno;
        ::close(fd);
        return Error::from_errno(err);
      }
      snap.data_ = static_cast<char*>(grown);
      snap.capacity_ *= 2;
    }
    const ssize_t n = ::read(fd, snap.data_ + snap.size_, snap.capacity_ - snap.size_);
    if (n < 0) {
      // An interrupted read is retried; nothing was stored.
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Error::from_errno(err);
    }
    // A file that shrank after fstat just ends early here.
    if (n == 0) break;
    snap.size_ += static_cast<size_t>(n);
  }
  ::close(fd);
  return std::optional<FileSnapshot>(std::move(snap));
}

FileSnapshot::FileSnapshot(FileSnapshot&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

// A moved-from snapshot has null data_ and unmaps nothing.
FileSnapshot::~FileSnapshot() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

}  // namespace tw::platform
