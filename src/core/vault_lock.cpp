#include "core/vault_lock.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <optional>
#include <thread>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "core/lock_queue.h"
#include "platform/files.h"
#include "platform/process_status.h"

namespace tw {
namespace {

// Who holds a lock, as its file says: "TOKEN PID START". A file written by
// an older program, or caught half written, names nobody.
struct LockHolder {
  std::string token;
  std::optional<platform::ProcessIdentity> process;
};

std::string lock_text(const std::string& token) {
  const platform::ProcessIdentity me = platform::own_identity();
  return fmt::format("{} {} {}", token, me.pid, me.start_ticks);
}

LockHolder parse_holder(std::string_view text) {
  LockHolder holder;
  const size_t first = text.find(' ');
  holder.token = std::string(text.substr(0, first));
  if (first == std::string_view::npos) return holder;
  const size_t second = text.find(' ', first + 1);
  if (second == std::string_view::npos) return holder;
  int64_t pid = 0;
  uint64_t ticks = 0;
  const std::string_view pid_text = text.substr(first + 1, second - first - 1);
  const std::string_view ticks_text = text.substr(second + 1);
  const auto a = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  const auto b = std::from_chars(ticks_text.data(), ticks_text.data() + ticks_text.size(), ticks);
  if (a.ec != std::errc() || a.ptr != pid_text.data() + pid_text.size() || b.ec != std::errc() ||
      b.ptr != ticks_text.data() + ticks_text.size() || pid <= 0 ||
      pid > std::numeric_limits<pid_t>::max()) {
    return holder;
  }
  holder.process = platform::ProcessIdentity{static_cast<pid_t>(pid), ticks};
  return holder;
}

bool is_stale(const fs::path& path, std::chrono::seconds stale_after) {
  auto info = platform::link_info(path);
  if (!info) return false;  // unreadable metadata counts as not stale
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto mtime = std::chrono::seconds(info->mtime_s) + std::chrono::nanoseconds(info->mtime_ns);
  // A modification time in the future is never stale.
  return now - mtime > stale_after;
}

enum class HolderState { unknown, running, gone };

HolderState holder_state(const fs::path& path) {
  auto text = platform::read_file(path, platform::Links::refuse);
  if (!text) return HolderState::unknown;
  const LockHolder holder = parse_holder(*text);
  if (!holder.process) return HolderState::unknown;
  return platform::is_running(*holder.process) ? HolderState::running : HolderState::gone;
}

// A lock nobody will release: older than the stale age, or its holder has
// ended (a crash, a kill) and its id was not handed on to another process.
bool is_abandoned(const fs::path& path, std::chrono::seconds stale_after) {
  return is_stale(path, stale_after) || holder_state(path) == HolderState::gone;
}

// True while waiting on is sure to lead somewhere: the lock is held by a
// process that runs (or is being written by one: still empty), or it is free
// and a live waiter ahead is about to take it.
bool someone_at_work(const fs::path& path, bool waiter_ahead) {
  auto text = platform::read_file(path, platform::Links::refuse);
  if (!text) return waiter_ahead && !platform::exists(path);
  if (text->empty()) return true;
  const LockHolder holder = parse_holder(*text);
  return holder.process && platform::is_running(*holder.process);
}

// Moves an abandoned lock aside and deletes it. Renaming first means that of
// two waiters that both saw it abandoned, the second cannot delete the lock
// the first has just created: it finds that one in use and puts it back.
void take_over(const fs::path& path, std::chrono::seconds stale_after) {
  fs::path aside = path;
  aside.replace_filename(path.filename().string() + ".stale-" + platform::random_hex(6));
  if (!platform::rename_path(path, aside)) return;
  if (is_abandoned(aside, stale_after)) {
    (void)platform::remove_file(aside);
    return;
  }
  (void)platform::hard_link(aside, path);
  (void)platform::remove_file(aside);
}

}  // namespace

VaultLock::VaultLock(fs::path path, std::string token)
    : path_(std::move(path)), token_(std::move(token)) {}

VaultLock::VaultLock(VaultLock&& other) noexcept
    : path_(std::move(other.path_)), token_(std::move(other.token_)) {
  other.path_.clear();
}

VaultLock::~VaultLock() {
  if (path_.empty()) return;
  auto content = platform::read_file(path_, platform::Links::refuse);
  if (content && parse_holder(*content).token == token_) (void)platform::remove_file(path_);
}

Result<VaultLock> lock_vault(const fs::path& root) {
  return lock_vault(root, LockTimings{});
}

Result<VaultLock> lock_vault(const fs::path& root, const LockTimings& timings) {
  const fs::path path = root / "lock";
  const auto deadline = std::chrono::steady_clock::now() + timings.wait;
  const std::string token = platform::random_hex(16);
  const std::string text = lock_text(token);
  LockQueue queue(root);
  while (true) {
    // Waiters that came first go first; a newcomer never overtakes them.
    const bool ahead = queue.someone_ahead();
    if (!ahead) {
      auto created = platform::create_exclusive(path, text);
      if (!created) return std::move(created).error().context("创建锁失败");
      if (*created == platform::CreateOutcome::created) return VaultLock(path, token);
    }
    if (auto self = platform::link_info(path); self && self->kind == platform::FileKind::symlink) {
      return Error(
          fmt::format("vault 写锁 {} 是符号链接,不是本程序的锁(删除它即可)", path_text(path)));
    }

    if (is_abandoned(path, timings.stale)) {
      take_over(path, timings.stale);
      // Retry at once unless the takeover left the file in place (a deletion
      // that keeps failing must still end at the deadline).
      if (!platform::exists(path)) continue;
    }
    // A holder that is alive is at work (a large commit takes many seconds):
    // its waiters go on waiting until the lock grows stale, so that normal
    // load never fails a recording. Only a lock nobody can vouch for ends
    // the wait at the deadline.
    if (std::chrono::steady_clock::now() >= deadline && !someone_at_work(path, ahead)) {
      return Error(fmt::format("等待 vault 写锁超时(另一进程持有超过 10s: {})", path_text(path)));
    }
    queue.wait_in_line();
    std::this_thread::sleep_for(timings.retry);
  }
}

Result<int64_t> next_mtick(const fs::path& root) {
  const fs::path path = root / "mtick";
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t now =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());

  int64_t candidate = 1;
  if (auto text = platform::read_file(path, platform::Links::refuse)) {
    std::string_view digits = trim_white_space(*text);
    // An optional sign, then digits only.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    int64_t stored = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), stored);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
      // Saturates: a counter at the top stays there instead of wrapping.
      candidate = stored == std::numeric_limits<int64_t>::max() ? stored : stored + 1;
    }
  }
  const int64_t next = std::max(now, candidate);
  if (Status w = platform::write_file(path, std::to_string(next), platform::Links::refuse); !w) {
    return std::move(w).error().context("写 mtick 失败");
  }
  return next;
}

}  // namespace tw
