// A regular file read in pieces through a buffer of the caller's, and copied
// on to another file by the kernel: large list files are walked without
// holding them in memory. Never a mapping of the file, so that another
// program truncating or rewriting it in place meanwhile cannot fault the
// reader (SIGBUS) or a write of its bytes (EFAULT): it only changes what is
// read, which the file's stamp (size, time) then tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace tw::platform {

class FileReader {
 public:
  // The open file; nothing when it does not exist. An error when it cannot
  // be opened for another reason or is no regular file.
  static Result<std::optional<FileReader>> open(const std::filesystem::path& path);

  FileReader(FileReader&& other) noexcept = default;
  FileReader& operator=(FileReader&&) = delete;
  FileReader(const FileReader&) = delete;
  ~FileReader() = default;

  // The next bytes, up to `size`, into `into`; 0 at the end of the file.
  Result<size_t> read(char* into, size_t size);

  // Up to `size` bytes from `offset` on, into `into`, without moving where
  // read() goes on; 0 at or past the end of the file.
  Result<size_t> read_at(uint64_t offset, char* into, size_t size) const;

  // The file's metadata now.
  Result<FileInfo> info() const;

  int fd() const { return fd_.get(); }

 private:
  explicit FileReader(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace tw::platform
