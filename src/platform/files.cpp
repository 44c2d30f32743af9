#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "base/hex.h"
#include "base/path_text.h"
#include "platform/file_lease.h"
#include "platform/file_reader.h"
#include "platform/process_status.h"
#include "platform/unique_fd.h"
#include "platform/wall_clock.h"

namespace tw::platform {
namespace {

FileInfo from_stat(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::symlink;
  }
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime_s = st.st_mtim.tv_sec;
  info.mtime_ns = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  info.owner = static_cast<uint32_t>(st.st_uid);
  info.group = static_cast<uint32_t>(st.st_gid);
  info.links = static_cast<uint64_t>(st.st_nlink);
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  return info;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

int nofollow(Links links) {
  return links == Links::refuse ? O_NOFOLLOW : 0;
}

// The error of a failed open: a link met where none may be is named as such.
Error open_error(int err, const fs::path& path, Links links) {
  if (err == ELOOP && links == Links::refuse) {
    return Error(path_text(path) + " 是符号链接");
  }
  return Error::from_errno(err);
}

// A temporary file of the older naming, without its writer's identity, is
// taken for a dead writer's once it has not been touched for this long: a
// live writer fills and renames it within seconds.
constexpr int64_t kOldTempAge = 3600;

// The writer named by what follows a temporary file's prefix: "PID-START-RANDOM".
std::optional<ProcessIdentity> temp_writer(std::string_view rest) {
  const size_t first = rest.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = rest.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return parse_identity(rest.substr(0, first), rest.substr(first + 1, second - first - 1));
}

// Gone: the id now names a process that started at another time, or no
// process at all. A process the kernel knows but will not describe (another
// user's, a zombie) is not taken for gone.
bool writer_gone(const ProcessIdentity& writer) {
  if (auto now = running_identity(writer.pid)) return now->start_ticks != writer.start_ticks;
  return !process_exists(writer.pid);
}

bool untouched_for(const fs::path& path, int64_t seconds) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return now_unix_seconds() - st.st_mtim.tv_sec > seconds;
}

constexpr int kNotOpened = -1;
constexpr int kNotRegular = -2;
constexpr std::string_view kNotRegularText = "不是普通文件";

// Opens `path` for reading only when it is a regular file. The open does not
// block (a FIFO would wait for a writer for ever), and the test is made on
// the opened descriptor, so a file swapped in between cannot slip through.
// kNotOpened leaves errno set.
int open_regular(const fs::path& path, Links links) {
  UniqueFd fd =
      open_past_lease_breaks(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | nofollow(links));
  if (!fd) return kNotOpened;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    const int err = errno;
    fd.reset();
    errno = err;
    return kNotOpened;
  }
  if (!S_ISREG(st.st_mode)) return kNotRegular;
  return fd.release();
}

}  // namespace

Status write_all_at(int fd, uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return ok();
}

Result<std::string> read_all_at(int fd, size_t max_bytes) {
  // Sized once from the file's length: growing a string chunk by chunk costs
  // a copy and fresh pages at every step, which dominates reading a large
  // list file.
  std::string out;
  struct stat st;
  size_t want = 65536;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) want = static_cast<size_t>(st.st_size) + 1;
  out.resize(std::min(want, max_bytes));
  size_t filled = 0;
  while (filled < max_bytes) {
    if (filled == out.size()) out.resize(std::min(out.size() * 2, max_bytes));
    const ssize_t n =
        ::pread(fd, out.data() + filled, out.size() - filled, static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  out.resize(filled);
  return out;
}

uint32_t own_user() {
  return static_cast<uint32_t>(::geteuid());
}

std::string user_name(uint32_t uid) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

Result<FileInfo> file_info(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error::from_errno(errno);
  return from_stat(st);
}

Result<std::optional<FileInfo>> file_info_unless_missing(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return std::optional<FileInfo>(from_stat(st));
  if (errno == ENOENT) return std::optional<FileInfo>();
  return Error::from_errno(errno);
}

Result<FileInfo> open_file_info(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::from_errno(errno);
  return from_stat(st);
}

Result<FileInfo> link_info(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Error::from_errno(errno);
  return from_stat(st);
}

bool exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> read_file(const fs::path& path, Links links) {
  return read_file_prefix(path, SIZE_MAX, links);
}

Result<std::optional<std::string>> read_file_unless_missing(const fs::path& path, Links links) {
  const UniqueFd fd(open_regular(path, links));
  if (fd.get() == kNotOpened) {
    if (errno == ENOENT) return std::optional<std::string>();
    return open_error(errno, path, links);
  }
  if (fd.get() == kNotRegular) return Error(std::string(kNotRegularText));
  TW_TRY_ASSIGN(auto bytes, read_all_at(fd.get(), SIZE_MAX));
  return std::optional<std::string>(std::move(bytes));
}

Result<UniqueFd> open_regular_file(const fs::path& path, Links links) {
  UniqueFd fd(open_regular(path, links));
  if (fd.get() == kNotOpened) return open_error(errno, path, links);
  if (fd.get() == kNotRegular) return Error(std::string(kNotRegularText));
  return fd;
}

Result<std::string> read_file_prefix(const fs::path& path, size_t max_bytes, Links links) {
  const UniqueFd fd(open_regular(path, links));
  if (fd.get() == kNotOpened) return open_error(errno, path, links);
  if (fd.get() == kNotRegular) return Error(std::string(kNotRegularText));
  return read_all_at(fd.get(), max_bytes);
}

Result<std::optional<std::string>> find_span(const fs::path& path, std::string_view start,
                                             std::string_view end) {
  if (start.empty()) return std::optional<std::string>();
  const UniqueFd fd(open_regular(path, Links::follow));
  if (fd.get() == kNotOpened) return std::optional<std::string>();
  if (fd.get() == kNotRegular) return Error(std::string(kNotRegularText));
  constexpr size_t kChunk = 64 * 1024;
  std::string window;  // the unsearched tail of the last chunk, then the new one
  std::string span;    // from `start` on, once found
  // Not cleared first: a small file touches only the pages it fills.
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  std::optional<std::string> found;
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) break;
    if (span.empty()) {
      window.append(chunk.get(), static_cast<size_t>(n));
      const size_t at = window.find(start);
      if (at == std::string::npos) {
        // Keep what could be the beginning of `start` cut by the chunk end.
        const size_t keep = std::min(window.size(), start.size() - 1);
        window.erase(0, window.size() - keep);
        continue;
      }
      span = window.substr(at);
      window.clear();
    } else {
      span.append(chunk.get(), static_cast<size_t>(n));
    }
    if (const size_t stop = span.find(end, start.size()); stop != std::string::npos) {
      found = span.substr(0, stop + end.size());
      break;
    }
  }
  return found;
}

namespace {

// Opens `path` with `flags`, making it (0644) when missing only once
// `may_create`, when given, allows.
Result<UniqueFd> open_making(const fs::path& path, int flags, Links links,
                             const CreateCheck& may_create) {
  flags |= O_CLOEXEC | nofollow(links);
  if (may_create) {
    UniqueFd fd(::open(path.c_str(), flags));
    if (fd || errno != ENOENT) {
      if (!fd) return open_error(errno, path, links);
      return fd;
    }
    TW_TRY(may_create());
  }
  UniqueFd fd(::open(path.c_str(), flags | O_CREAT, 0644));
  if (!fd) return open_error(errno, path, links);
  return fd;
}

}  // namespace

Status append_file(const fs::path& path, std::string_view bytes, Links links,
                   const CreateCheck& may_create) {
  TW_TRY_ASSIGN(auto fd, open_making(path, O_WRONLY | O_APPEND, links, may_create));
  return write_all(fd.get(), bytes);
}

Status write_file(const fs::path& path, std::string_view bytes, Links links) {
  UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | nofollow(links), 0644));
  if (!fd) return open_error(errno, path, links);
  Status written = write_all(fd.get(), bytes);
  if (::close(fd.release()) != 0 && written) return Error::from_errno(errno);
  return written;
}

Status overwrite_file(const fs::path& path, std::string_view bytes, Links links,
                      const CreateCheck& may_create) {
  TW_TRY_ASSIGN(auto fd, open_making(path, O_WRONLY, links, may_create));
  Status written = write_all(fd.get(), bytes);
  if (written) {
    // Only a regular file can be cut; anything else gets the bytes as written.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      written = Error::from_errno(errno);
    } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > bytes.size() &&
               ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) {
      written = Error::from_errno(errno);
    }
  }
  if (::close(fd.release()) != 0 && written) return Error::from_errno(errno);
  return written;
}

AtomicFile::AtomicFile(fs::path target, fs::path temp, UniqueFd fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::move(other.fd_)) {
  other.temp_.clear();
}

AtomicFile::~AtomicFile() {
  fd_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::string atomic_temp_prefix(const fs::path& target) {
  return "." + target.filename().string() + ".tmp-";
}

void remove_dead_writers_temps(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = atomic_temp_prefix(target);
  // Without our own identity the kernel cannot be asked about anybody's.
  if (own_identity().start_ticks == 0) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> gone;
  while (const struct dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::optional<ProcessIdentity> writer = temp_writer(name.substr(prefix.size()));
    const bool dead =
        writer ? writer_gone(*writer) : untouched_for(folder / std::string(name), kOldTempAge);
    if (dead) gone.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : gone) (void)::unlink((folder / name).c_str());
}

Result<AtomicFile> AtomicFile::open(const fs::path& target) {
  remove_dead_writers_temps(target);
  const ProcessIdentity me = own_identity();
  fs::path temp = target;
  temp.replace_filename(atomic_temp_prefix(target) + std::to_string(me.pid) + "-" +
                        std::to_string(me.start_ticks) + "-" + random_hex(6));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return Error::from_errno(errno);
  return AtomicFile(target, std::move(temp), std::move(fd));
}

Status AtomicFile::write(std::string_view bytes) {
  return write_all(fd_.get(), bytes);
}

Status AtomicFile::set_mode(unsigned mode) {
  if (::fchmod(fd_.get(), mode) != 0) return Error::from_errno(errno);
  return ok();
}

Status AtomicFile::write_from(const FileReader& from, uint64_t offset, uint64_t length) {
  auto in = static_cast<off64_t>(offset);
  while (length > 0) {
    const ssize_t n = ::copy_file_range(from.fd(), &in, fd_.get(), nullptr, length, 0);
    if (n > 0) {
      length -= static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return Error("复制的文件比预期短");
    if (errno == EINTR) continue;
    // Not between these two files (an older kernel, another file system):
    // through a buffer instead.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      return Error::from_errno(errno);
    }
    std::vector<char> buffer(std::min<uint64_t>(length, 64 * 1024));
    while (length > 0) {
      const ssize_t got =
          ::pread(from.fd(), buffer.data(), std::min<uint64_t>(length, buffer.size()), in);
      if (got < 0) {
        if (errno == EINTR) continue;
        return Error::from_errno(errno);
      }
      if (got == 0) return Error("复制的文件比预期短");
      TW_TRY(write_all(fd_.get(), {buffer.data(), static_cast<size_t>(got)}));
      in += got;
      length -= static_cast<uint64_t>(got);
    }
  }
  return ok();
}

Status AtomicFile::commit(const std::function<Status()>& last_check, Flush flush) {
  // Flushed before the rename, so a crash leaves the old file or the new one.
  if (flush == Flush::to_disk && ::fsync(fd_.get()) != 0) return Error::from_errno(errno);
  if (::close(fd_.release()) != 0) return Error::from_errno(errno);
  if (last_check) {
    TW_TRY(last_check());
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Error::from_errno(errno);
  temp_.clear();
  return ok();
}

Status write_file_atomic(const fs::path& path, std::string_view bytes,
                         const std::function<Status()>& last_check, Flush flush) {
  TW_TRY_ASSIGN(auto file, AtomicFile::open(path));
  TW_TRY(file.write(bytes));
  return file.commit(last_check, flush);
}

namespace {

// Creates `path` and writes `bytes` into it: between the two it is empty.
Result<CreateOutcome> create_then_write(const fs::path& path, std::string_view bytes,
                                        unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) {
    if (errno == EEXIST) return CreateOutcome::already_exists;
    return Error::from_errno(errno);
  }
  (void)::fchmod(fd.get(), mode);  // the umask narrows only what the caller left open
  Status written = write_all(fd.get(), bytes);
  fd.reset();
  if (!written) {
    ::unlink(path.c_str());
    return std::move(written).error();
  }
  return CreateOutcome::created;
}

}  // namespace

Result<CreateOutcome> create_exclusive(const fs::path& path, std::string_view bytes,
                                       unsigned mode) {
  if (bytes.empty()) return create_then_write(path, bytes, mode);
  // Taken: no temporary file needed to find that out.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return CreateOutcome::already_exists;

  // Written whole under a name of its own, then given its real name by a
  // link, which, like the exclusive creation, fails when the name is taken.
  remove_dead_writers_temps(path);
  const ProcessIdentity me = own_identity();
  fs::path temp = path;
  temp.replace_filename(atomic_temp_prefix(path) + std::to_string(me.pid) + "-" +
                        std::to_string(me.start_ticks) + "-" + random_hex(6));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return Error::from_errno(errno);
  (void)::fchmod(fd.get(), mode);
  Status written = write_all(fd.get(), bytes);
  if (::close(fd.release()) != 0 && written) written = Error::from_errno(errno);
  if (!written) {
    ::unlink(temp.c_str());
    return std::move(written).error();
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  const int err = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return CreateOutcome::created;
  if (err == EEXIST) return CreateOutcome::already_exists;
  // A file system without hard links: created and written in two steps.
  if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
    return create_then_write(path, bytes, mode);
  }
  return Error::from_errno(err);
}

Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return Error::from_errno(errno);
  return ok();
}

bool may_write(const fs::path& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

Status remove_tree(const fs::path& path) {
  std::error_code ec;
  // Links inside are removed as links; nothing they point to is touched.
  fs::remove_all(path, ec);
  if (ec) return Error::from_errno(ec.value());
  return ok();
}

Status rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::from_errno(errno);
  return ok();
}

Status hard_link(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return Error::from_errno(errno);
  return ok();
}

Status set_mtime(const fs::path& path, int64_t seconds, uint32_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return Error::from_errno(errno);
  return ok();
}

Result<bool> make_dirs(const fs::path& path, unsigned mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    return Error::from_errno(ENOTDIR);
  }
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    auto made = make_dirs(parent);
    if (!made) return made;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    if (errno == EEXIST) return false;
    return Error::from_errno(errno);
  }
  // mkdir's mode passes through the umask; the caller asked for exactly this.
  if (mode != 0777) ::chmod(path.c_str(), mode);
  return true;
}

Result<fs::path> canonical(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Error::from_errno(errno);
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t filled = 0;
  while (filled < bytes) {
    const ssize_t n = ::getrandom(raw.data() + filled, bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    filled += static_cast<size_t>(n);
  }
  return encode_hex(raw);
}

}  // namespace tw::platform
