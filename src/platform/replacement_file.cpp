#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

namespace tw::platform {
namespace {

constexpr int kRandomTries = 8;

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// What the name `name` in `folder` holds itself (a link is not followed).
Result<FileInfo> info_at(int folder, const std::string& name) {
  const UniqueFd held(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!held) return Error::from_errno(errno);
  return open_file_info(held.get());
}

// The names of the extended attributes of the open file `fd`; none where
// the file system keeps none.
Result<std::set<std::string>> attribute_names(int fd) {
  std::vector<char> list;
  while (true) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return std::set<std::string>();
      return Error::from_errno(errno);
    }
    list.resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return Error::from_errno(errno);  // grown meanwhile: again
  }
  std::set<std::string> names;
  for (size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    if (!name.empty()) names.insert(name);
  }
  return names;
}

Result<std::string> attribute_value(int fd, const std::string& name) {
  std::string value;
  while (true) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return Error::from_errno(errno);
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return value;
    }
    if (errno != ERANGE) return Error::from_errno(errno);
  }
}

// Makes the extended attributes of `to` those of `from`: each copied, and
// any the new file was born with (a folder's default ACL) that `from` lacks
// removed.
Status copy_attributes(int from, int to) {
  TW_TRY_ASSIGN(auto wanted, attribute_names(from));
  TW_TRY_ASSIGN(auto born, attribute_names(to));
  for (const std::string& name : born) {
    if (wanted.count(name) == 0 && ::fremovexattr(to, name.c_str()) != 0) {
      return Error::from_errno(errno).context("去掉扩展属性 " + name + " 失败");
    }
  }
  for (const std::string& name : wanted) {
    TW_TRY_ASSIGN(auto value, attribute_value(from, name));
    // Born with it already (a security label): nothing to ask for.
    if (born.count(name) != 0) {
      auto have = attribute_value(to, name);
      if (have && *have == value) continue;
    }
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      return Error::from_errno(errno).context("复制扩展属性 " + name + " 失败");
    }
  }
  return ok();
}

}  // namespace

Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& folder,
                                                std::string_view prefix, unsigned mode) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!dir) return Error::from_errno(errno);
  for (int attempt = 0; attempt < kRandomTries; ++attempt) {
    std::string name = std::string(prefix) + random_hex(6);
    UniqueFd fd(::openat(dir.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
      if (errno == EEXIST) continue;
      return Error::from_errno(errno);
    }
    auto info = open_file_info(fd.get());
    if (!info) {
      ::unlinkat(dir.get(), name.c_str(), 0);
      return std::move(info).error();
    }
    return ReplacementFile(folder, std::move(dir), std::move(name), std::move(fd), *info);
  }
  return Error::from_errno(EEXIST);
}

Status ReplacementFile::write(std::string_view bytes) {
  return write_all_at(fd_.get(), 0, bytes);
}

Status ReplacementFile::keep_taken_mode() {
  if (!mode_) return ok();
  // A write by a process without the right to keep them clears set-id bits.
  TW_TRY_ASSIGN(auto now, open_file_info(fd_.get()));
  if (now.mode == *mode_) return ok();
  if (::fchmod(fd_.get(), *mode_) != 0) return Error::from_errno(errno);
  TW_TRY_ASSIGN(auto again, open_file_info(fd_.get()));
  if (again.mode != *mode_) return Error("新文件无法取得文档的属主、属组和权限");
  return ok();
}

Status ReplacementFile::take_attributes_of(int doc) {
  TW_TRY_ASSIGN(auto want, open_file_info(doc));
  TW_TRY_ASSIGN(auto have, open_file_info(fd_.get()));
  // Owner first: a change of owner clears the set-id bits the mode then gives.
  if (have.owner != want.owner || have.group != want.group) {
    if (::fchown(fd_.get(), want.owner, want.group) != 0) {
      return Error::from_errno(errno).context("新文件无法取得文档的属主和属组");
    }
  }
  TW_TRY(copy_attributes(doc, fd_.get()));
  // After the ACL, whose mask the mode's group bits then equal again.
  if (::fchmod(fd_.get(), want.mode) != 0) return Error::from_errno(errno);
  TW_TRY_ASSIGN(auto got, open_file_info(fd_.get()));
  // The system drops a set-group-id bit it will not let us give.
  if (got.owner != want.owner || got.group != want.group || got.mode != want.mode) {
    return Error("新文件无法取得文档的属主、属组和权限");
  }
  mode_ = want.mode;
  return ok();
}

Result<Placement> ReplacementFile::place_over(const std::string& name) {
  if (::fsync(fd_.get()) != 0) return Error::from_errno(errno);
  Placement how = Placement::exchanged;
  if (::renameat2(folder_.get(), name_.c_str(), folder_.get(), name.c_str(), RENAME_EXCHANGE) !=
      0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Error::from_errno(errno);
    // A file system that swaps no names: a plain rename, as editors do.
    if (::renameat(folder_.get(), name_.c_str(), folder_.get(), name.c_str()) != 0) {
      return Error::from_errno(errno);
    }
    how = Placement::renamed;
  }
  placed_ = true;
  if (how == Placement::exchanged) {
    auto displaced = info_at(folder_.get(), name_);
    named_ = static_cast<bool>(displaced);
    if (displaced) own_ = *displaced;
  } else {
    named_ = false;
  }
  (void)::fsync(folder_.get());
  return how;
}

Status ReplacementFile::place_new(const std::string& name) {
  if (::fsync(fd_.get()) != 0) return Error::from_errno(errno);
  if (::renameat2(folder_.get(), name_.c_str(), folder_.get(), name.c_str(), RENAME_NOREPLACE) !=
      0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Error::from_errno(errno);
    // No such rename here: looked at first, which leaves only an instant.
    if (info_at(folder_.get(), name)) return Error::from_errno(EEXIST);
    if (::renameat(folder_.get(), name_.c_str(), folder_.get(), name.c_str()) != 0) {
      return Error::from_errno(errno);
    }
  }
  named_ = false;
  placed_ = true;
  (void)::fsync(folder_.get());
  return ok();
}

Result<UniqueFd> ReplacementFile::open_displaced() const {
  UniqueFd fd(::openat(folder_.get(), name_.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return Error::from_errno(errno);
  TW_TRY_ASSIGN(auto info, open_file_info(fd.get()));
  if (info.kind != FileKind::regular || !same_file(info, own_)) return Error("不是普通文件");
  return fd;
}

void ReplacementFile::remove() noexcept {
  if (!named_ || !folder_) return;
  named_ = false;
  // Plain system calls: this runs in the destructor too.
  struct stat now {};
  if (::fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(now.st_mode) && static_cast<uint64_t>(now.st_dev) == own_.device &&
      static_cast<uint64_t>(now.st_ino) == own_.inode) {
    (void)::unlinkat(folder_.get(), name_.c_str(), 0);
  }
}

void ReplacementFile::keep() noexcept {
  if (!placed_ && fd_) (void)::fsync(fd_.get());
  named_ = false;
}

}  // namespace tw::platform
