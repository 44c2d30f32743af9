/*
 * Opens a regular file for reading, waiting out lease breaks, and reads it by stream position or
 * by offset, retrying reads that a signal interrupts.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_lease.h"

namespace tw::platform {

Result<std::optional<FileReader>> FileReader::open(const std::filesystem::path& path) {
  UniqueFd fd = open_past_lease_breaks(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    // A missing file is an empty optional, not an error; any other failure, a lease break
    // outlasting the wait included, is an error.
    if (errno == ENOENT) return std::optional<FileReader>();
    return Error::from_errno(errno);
  }
  FileReader reader(std::move(fd));
  TW_TRY_ASSIGN(auto info, reader.info());
  if (info.kind != FileKind::regular) return Error("不是普通文件");
  return std::optional<FileReader>(std::move(reader));
}

Result<size_t> FileReader::read(char* into, size_t size) {
  while (true) {
    const ssize_t n = ::read(fd_.get(), into, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

// pread leaves the descriptor's position untouched, so read_at does not move where read() goes on.
Result<size_t> FileReader::read_at(uint64_t offset, char* into, size_t size) const {
  while (true) {
    const ssize_t n = ::pread(fd_.get(), into, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

Result<FileInfo> FileReader::info() const {
  return open_file_info(fd_.get());
}

}  // namespace tw::platform
