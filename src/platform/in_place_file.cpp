/*
 * Opens a regular file for writing without following links, overwrites bytes only within its
 * current size, and flushes just the data.
 */
#include "platform/in_place_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tw::platform {

Result<InPlaceFile> InPlaceFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO before the kind check below can refuse it.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return Error::from_errno(errno);
  InPlaceFile file(std::move(fd));
  TW_TRY_ASSIGN(auto info, file.info());
  if (info.kind != FileKind::regular) return Error("不是普通文件");
  return file;
}

Status InPlaceFile::write_at(uint64_t offset, std::string_view bytes) {
  TW_TRY_ASSIGN(auto size, info());
  // The size is read again on every write, and the subtraction avoids overflow: with size 100,
  // offset 90 and 20 bytes, 20 > 10, so the write is refused.
  if (offset > size.size || bytes.size() > size.size - offset) {
    return Error("write past the end of the file");
  }
  return write_all_at(fd_.get(), offset, bytes);
}

Status InPlaceFile::sync() {
  // Only the data: the size stays, and the time is not worth a disk write.
  if (::fdatasync(fd_.get()) != 0) return Error::from_errno(errno);
  return ok();
}

}  // namespace tw::platform
