// A regular file's bytes mapped read-only and read in with one system call:
// touching a large file page by page costs a fault per page, which is dear
// in a virtual machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace tw::platform {

class MappedFile {
 public:
  // The mapped file; nothing when it cannot be opened. An error when it is no
  // regular file or cannot be mapped.
  static Result<std::optional<MappedFile>> open(const std::filesystem::path& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {data_, size_}; }

 private:
  MappedFile(const char* data, size_t size) : data_(data), size_(size) {}
  const char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tw::platform
