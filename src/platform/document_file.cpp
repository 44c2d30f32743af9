#include "platform/document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "base/path_text.h"
#include "platform/file_lease.h"

namespace tw::platform {
namespace {

// Never blocks on a FIFO, never makes a terminal ours, never follows a link
// at the name itself.
constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// A file system that keeps times in whole seconds (ext2, ext3's small inodes)
// or two (FAT) needs this long at most for a time to move on.
constexpr int kTimeTries = 1500;
constexpr std::chrono::milliseconds kTimePause{2};

}  // namespace

Result<DocumentFile> DocumentFile::open(const std::filesystem::path& path) {
  UniqueFd fd = open_past_lease_breaks(path, kFlags);
  if (!fd) {
    if (errno == ELOOP) return Error(path_text(path) + " 是符号链接");
    return Error::from_errno(errno);
  }
  DocumentFile file(std::move(fd));
  TW_TRY_ASSIGN(auto info, file.info());
  if (info.kind != FileKind::regular) return Error("不是普通文件");
  return file;
}

Status DocumentFile::make_room(uint64_t size) {
  if (size == 0) return ok();
  // Room beyond the end without moving the end: the file reads as before.
  if (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return ok();
  if (errno != EOPNOTSUPP && errno != ENOSYS) {
    // A full disk keeps what it reserved before it ran out (ext4).
    const int err = errno;
    give_back_room();
    return Error::from_errno(err);
  }
  // No reservation here (ext2, ext3): the free space must hold what the file
  // does not have yet.
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return Error::from_errno(errno);
  const uint64_t held = static_cast<uint64_t>(st.st_blocks) * 512;
  if (size <= held) return ok();
  struct statvfs disk {};
  if (::fstatvfs(fd_.get(), &disk) != 0) return Error::from_errno(errno);
  const uint64_t block = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
  uint64_t need = size - held;
  // The blocks that map the new ones, with a few to spare.
  need += need / 256 + 16 * block;
  if (static_cast<uint64_t>(disk.f_bavail) * block < need) return Error::from_errno(ENOSPC);
  return ok();
}

void DocumentFile::give_back_room() {
  struct stat st {};
  if (::fstat(fd_.get(), &st) == 0) (void)::ftruncate(fd_.get(), st.st_size);
}

Status DocumentFile::write_over(std::string_view bytes) {
  TW_TRY_ASSIGN(auto now, info());
  if (now.size > bytes.size() && ::ftruncate(fd_.get(), static_cast<off_t>(bytes.size())) != 0) {
    return Error::from_errno(errno);
  }
  TW_TRY(write_all_at(fd_.get(), 0, bytes));
  if (::fsync(fd_.get()) != 0) return Error::from_errno(errno);
  return ok();
}

Status DocumentFile::move_time_past(const FileInfo& written) {
  // "Now" as the system stamps files: the owner's right to name a time is
  // not needed, only the right to write, which we have.
  const struct timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  for (int attempt = 0; attempt < kTimeTries; ++attempt) {
    if (::futimens(fd_.get(), now) != 0) return Error::from_errno(errno);
    TW_TRY_ASSIGN(auto after, info());
    if (after.mtime_s != written.mtime_s || after.mtime_ns != written.mtime_ns) return ok();
    std::this_thread::sleep_for(kTimePause);
  }
  return ok();
}

}  // namespace tw::platform
