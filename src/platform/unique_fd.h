// One open file descriptor with one owner: closed when the owner goes, so
// that no path out of a function, early return or error included, leaks it.
#pragma once

#include <unistd.h>

namespace tw::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd`; a negative value (a failed open) owns nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up unclosed: the caller owns it now.
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

  // Closes the descriptor held (an error of close is not reported) and
  // takes `f` instead.
  void reset(int f = -1) {
    if (fd_ >= 0 && fd_ != f) ::close(fd_);
    fd_ = f;
  }

 private:
  int fd_ = -1;
};

}  // namespace tw::platform
