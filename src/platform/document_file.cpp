#include "platform/document_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/path_text.h"

namespace tw::platform {
namespace {

// Never blocks on a FIFO, never makes a terminal ours, never follows a link
// at the name itself.
constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

}  // namespace

Result<DocumentFile> DocumentFile::open(const std::filesystem::path& path) {
  // Missing, then created by somebody else before us: opened as theirs.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(::open(path.c_str(), kFlags));
    bool created = false;
    if (!fd && errno == ENOENT) {
      fd = UniqueFd(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
      if (!fd && errno == EEXIST) continue;
      created = static_cast<bool>(fd);
    }
    if (!fd) {
      if (errno == ELOOP) return Error(path_text(path) + " 是符号链接");
      return Error::from_errno(errno);
    }
    DocumentFile file(std::move(fd), created);
    TW_TRY_ASSIGN(auto info, file.info());
    if (info.kind != FileKind::regular) return Error("不是普通文件");
    return file;
  }
  return Error::from_errno(EEXIST);
}

Status DocumentFile::reserve(uint64_t size) {
  if (size == 0) return ok();
  // Room beyond the end without moving the end: the file reads as before.
  if (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return ok();
  if (errno == EOPNOTSUPP || errno == ENOSYS) return ok();
  return Error::from_errno(errno);
}

Status DocumentFile::replace(std::string_view bytes) {
  TW_TRY(write_all_at(fd_.get(), 0, bytes));
  if (::ftruncate(fd_.get(), static_cast<off_t>(bytes.size())) != 0) {
    return Error::from_errno(errno);
  }
  if (::fsync(fd_.get()) != 0) return Error::from_errno(errno);
  return ok();
}

}  // namespace tw::platform
