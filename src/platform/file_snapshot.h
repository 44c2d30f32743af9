// A regular file's bytes copied into memory of this process, read in with
// few system calls: touching a large buffer page by page costs a fault per
// page, which is dear in a virtual machine. A copy, not a mapping of the
// file, so that a file truncated or rewritten in place by another program
// can never fault the reader (SIGBUS) or a write of the bytes (EFAULT).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace tw::platform {

class FileSnapshot {
 public:
  // The file's bytes as read to its end; nothing when it does not exist. An
  // error when it cannot be opened for another reason, is no regular file,
  // or cannot be read.
  static Result<std::optional<FileSnapshot>> read(const std::filesystem::path& path);

  FileSnapshot(FileSnapshot&& other) noexcept;
  FileSnapshot& operator=(FileSnapshot&&) = delete;
  FileSnapshot(const FileSnapshot&) = delete;
  ~FileSnapshot();

  std::string_view bytes() const { return {data_, size_}; }

 private:
  FileSnapshot(char* data, size_t capacity, size_t size)
      : data_(data), capacity_(capacity), size_(size) {}
  char* data_ = nullptr;
  size_t capacity_ = 0;  // of the anonymous mapping at data_
  size_t size_ = 0;
};

}  // namespace tw::platform
