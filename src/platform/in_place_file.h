// A file whose bytes are changed where they stand: no temporary file, no
// rename. For a small change to a large file that must stay readable at
// every moment, which only its writer can promise (the bytes written replace
// bytes of the same kind at the same places).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace tw::platform {

class InPlaceFile {
 public:
  // The regular file at `path`, open for writing; a link is refused.
  static Result<InPlaceFile> open(const std::filesystem::path& path);

  InPlaceFile(InPlaceFile&&) noexcept = default;
  InPlaceFile& operator=(InPlaceFile&&) = delete;
  InPlaceFile(const InPlaceFile&) = delete;
  ~InPlaceFile() = default;

  Result<FileInfo> info() const { return open_file_info(fd_.get()); }
  // Writes `bytes` from `offset` on; the file never grows.
  Status write_at(uint64_t offset, std::string_view bytes);
  // Brings the bytes written to the disk.
  Status sync();
  int fd() const { return fd_.get(); }

 private:
  explicit InPlaceFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace tw::platform
