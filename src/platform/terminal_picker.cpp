#include "platform/terminal_picker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string>

#include "platform/unique_fd.h"

namespace tw::platform {
namespace {

constexpr char kEsc = '\x1b';
// How long a lone Esc waits for the rest of an arrow key's sequence.
constexpr int kEscapeWaitMs = 50;
constexpr const char* kHint = "↑/↓ 或 j/k 移动,Enter 选择,Esc 或 q 取消";

// The signals that would otherwise end the process with the terminal raw.
constexpr std::array<int, 4> kWatchedSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t g_caught_signal = 0;

extern "C" void remember_signal(int sig) {
  g_caught_signal = sig;
}

ListKey csi_key(std::string_view params, char final_byte) {
  switch (final_byte) {
    case 'A':
      return ListKey::up;
    case 'B':
      return ListKey::down;
    case 'H':
      return ListKey::home;
    case 'F':
      return ListKey::end;
    case '~':
      if (params == "1" || params == "7") return ListKey::home;
      if (params == "4" || params == "8") return ListKey::end;
      if (params == "5") return ListKey::page_up;
      if (params == "6") return ListKey::page_down;
      return ListKey::other;
    default:
      return ListKey::other;
  }
}

ListKey plain_key(char c) {
  switch (c) {
    case '\r':
    case '\n':
      return ListKey::choose;
    case 'q':
    case 'Q':
    case '\x03':  // Ctrl-C read as a byte when signals are off
      return ListKey::cancel;
    case 'k':
      return ListKey::up;
    case 'j':
      return ListKey::down;
    default:
      return ListKey::other;
  }
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno).context("写终端失败");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

size_t terminal_rows(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

// The terminal in list mode for as long as it lives: raw input, hidden cursor,
// no line wrap, the watched signals caught and blocked outside the wait. The
// destructor puts everything back in the reverse order.
class ListMode {
 public:
  ListMode() = default;
  ListMode(const ListMode&) = delete;
  ListMode& operator=(const ListMode&) = delete;
  ~ListMode() { leave(); }

  Status enter(int fd);

  // The signal mask to wait under: the caller's, with the watched signals open.
  const sigset_t& wait_mask() const { return wait_mask_; }

 private:
  void leave();

  int fd_ = -1;
  bool active_ = false;
  termios saved_{};
  sigset_t saved_mask_{};
  sigset_t wait_mask_{};
  std::array<struct sigaction, kWatchedSignals.size()> saved_actions_{};
};

Status ListMode::enter(int fd) {
  if (::tcgetattr(fd, &saved_) != 0) {
    return Error::from_errno(errno).context("读取终端设置失败");
  }
  g_caught_signal = 0;
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : kWatchedSignals) sigaddset(&watched, sig);
  // Blocked outside the wait, so a signal can only arrive inside ppoll.
  ::sigprocmask(SIG_BLOCK, &watched, &saved_mask_);
  wait_mask_ = saved_mask_;
  for (int sig : kWatchedSignals) sigdelset(&wait_mask_, sig);
  struct sigaction action {};
  action.sa_handler = remember_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait must wake up
  for (size_t i = 0; i < kWatchedSignals.size(); ++i) {
    ::sigaction(kWatchedSignals[i], &action, &saved_actions_[i]);
  }
  fd_ = fd;
  active_ = true;

  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-Z would stop the process with the terminal still raw; Ctrl-C stays.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  if (::tcsetattr(fd, TCSADRAIN, &raw) != 0) {
    return Error::from_errno(errno).context("设置终端失败");
  }
  // Hidden cursor, no automatic wrap: a long line never adds a screen row, so
  // moving up by the number of lines drawn always reaches the first one.
  return write_all(fd, "\x1b[?25l\x1b[?7l");
}

void ListMode::leave() {
  if (!active_) return;
  active_ = false;
  (void)write_all(fd_, "\x1b[?7h\x1b[?25h");
  ::tcsetattr(fd_, TCSADRAIN, &saved_);
  for (size_t i = 0; i < kWatchedSignals.size(); ++i) {
    ::sigaction(kWatchedSignals[i], &saved_actions_[i], nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

// The list drawn in place: the prompt, the shown lines, the hint.
class ListScreen {
 public:
  ListScreen(int fd, std::string_view prompt, const std::vector<std::string>& lines)
      : fd_(fd), prompt_(prompt), lines_(lines) {}

  size_t visible() const {
    const size_t rows = terminal_rows(fd_);
    const size_t room = rows > 3 ? rows - 3 : 1;
    return std::min(lines_.size(), room);
  }

  Status draw(const ListCursor& cursor, size_t shown) {
    std::string text = back_to_top();
    text += "\x1b[2K" + prompt_ + "\r\n";
    for (size_t i = cursor.top; i < cursor.top + shown && i < lines_.size(); ++i) {
      text += "\x1b[2K";
      text += i == cursor.index ? "> " : "  ";
      text += lines_[i];
      text += "\r\n";
    }
    text += "\x1b[2K";
    text += kHint;
    text += "\x1b[J";
    drawn_rows_ = shown + 2;
    return write_all(fd_, text);
  }

  // Removes the list, leaving the chosen line (if any) after the prompt.
  Status finish(const std::optional<size_t>& chosen) {
    std::string text = back_to_top() + "\x1b[J";
    if (chosen) text += prompt_ + ": " + lines_[*chosen] + "\r\n";
    drawn_rows_ = 0;
    return write_all(fd_, text);
  }

 private:
  std::string back_to_top() const {
    if (drawn_rows_ <= 1) return "\r";
    return "\r\x1b[" + std::to_string(drawn_rows_ - 1) + "A";
  }

  int fd_;
  std::string prompt_;
  const std::vector<std::string>& lines_;
  size_t drawn_rows_ = 0;
};

enum class Wait { ready, timeout, interrupted, signal };

Result<Wait> wait_for_input(int fd, int timeout_ms, const sigset_t& mask) {
  pollfd pfd{fd, POLLIN, 0};
  timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  const int n = ::ppoll(&pfd, 1, timeout_ms < 0 ? nullptr : &limit, &mask);
  if (n < 0) {
    if (errno == EINTR) return g_caught_signal != 0 ? Wait::signal : Wait::interrupted;
    return Error::from_errno(errno).context("等待终端输入失败");
  }
  return n == 0 ? Wait::timeout : Wait::ready;
}

// The loop of the shown list; nothing when cancelled.
Result<std::optional<size_t>> run_list(int fd, const ListMode& mode, ListScreen& screen,
                                       size_t count) {
  ListCursor cursor;
  std::string pending;
  while (true) {
    const size_t shown = screen.visible();
    cursor = move_list_cursor(cursor, ListKey::other, count, shown);
    TW_TRY(screen.draw(cursor, shown));

    TW_TRY_ASSIGN(auto waited,
                  wait_for_input(fd, pending.empty() ? -1 : kEscapeWaitMs, mode.wait_mask()));
    if (waited == Wait::signal) return std::optional<size_t>();
    if (waited == Wait::ready) {
      char buf[64];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        return Error::from_errno(errno).context("读取终端失败");
      }
      if (n == 0) return Error("终端已关闭");
      if (n > 0) pending.append(buf, static_cast<size_t>(n));
    }
    const DecodedKeys decoded = decode_list_keys(pending, waited != Wait::timeout);
    pending.erase(0, decoded.consumed);
    for (ListKey key : decoded.keys) {
      if (key == ListKey::choose) return std::optional<size_t>(cursor.index);
      if (key == ListKey::cancel) return std::optional<size_t>();
      cursor = move_list_cursor(cursor, key, count, shown);
    }
  }
}

}  // namespace

DecodedKeys decode_list_keys(std::string_view bytes, bool more_may_follow) {
  DecodedKeys out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes[pos] != kEsc) {
      out.keys.push_back(plain_key(bytes[pos]));
      ++pos;
      continue;
    }
    if (pos + 1 == bytes.size()) {
      if (more_may_follow) break;
      out.keys.push_back(ListKey::cancel);
      ++pos;
      continue;
    }
    const char intro = bytes[pos + 1];
    if (intro != '[' && intro != 'O') {
      out.keys.push_back(ListKey::cancel);
      ++pos;
      continue;
    }
    // Parameters, then one final byte from '@' to '~'.
    size_t end = pos + 2;
    while (end < bytes.size() && (bytes[end] < '@' || bytes[end] > '~')) ++end;
    if (end == bytes.size()) {
      if (more_may_follow) break;
      out.keys.push_back(ListKey::cancel);
      pos = bytes.size();
      continue;
    }
    out.keys.push_back(csi_key(bytes.substr(pos + 2, end - pos - 2), bytes[end]));
    pos = end + 1;
  }
  out.consumed = pos;
  return out;
}

ListCursor move_list_cursor(ListCursor cursor, ListKey key, size_t count, size_t visible) {
  if (count == 0) return {};
  visible = std::clamp<size_t>(visible, 1, count);
  const size_t last = count - 1;
  size_t& i = cursor.index;
  switch (key) {
    case ListKey::up:
      if (i > 0) --i;
      break;
    case ListKey::down:
      if (i < last) ++i;
      break;
    case ListKey::page_up:
      i = i > visible ? i - visible : 0;
      break;
    case ListKey::page_down:
      i = std::min(last, i + visible);
      break;
    case ListKey::home:
      i = 0;
      break;
    case ListKey::end:
      i = last;
      break;
    default:
      break;
  }
  i = std::min(i, last);
  if (i < cursor.top) cursor.top = i;
  if (i >= cursor.top + visible) cursor.top = i + 1 - visible;
  cursor.top = std::min(cursor.top, count - visible);
  return cursor;
}

Result<std::optional<size_t>> pick_from_terminal_list(std::string_view prompt,
                                                      const std::vector<std::string>& lines) {
  if (lines.empty()) return Error("没有可选的行");
  const UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty) return Error::from_errno(errno).context("无法打开终端 /dev/tty");

  Result<std::optional<size_t>> outcome = std::optional<size_t>();
  {
    ListMode mode;
    TW_TRY(mode.enter(tty.get()));
    ListScreen screen(tty.get(), prompt, lines);
    outcome = run_list(tty.get(), mode, screen, lines.size());
    (void)screen.finish(outcome ? *outcome : std::nullopt);
  }  // the terminal, the handlers and the signal mask are back from here on

  const int caught = g_caught_signal;
  g_caught_signal = 0;
  // Ctrl-C is the user's cancel; any other ending signal ends the process as
  // it would have without the list.
  if (caught != 0 && caught != SIGINT) ::raise(caught);
  return outcome;
}

}  // namespace tw::platform
