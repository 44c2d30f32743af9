#include "core/vault_lock.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <thread>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "core/lock_queue.h"
#include "platform/files.h"

namespace tw {
namespace {

bool is_stale(const fs::path& path, std::chrono::seconds stale_after) {
  auto info = platform::file_info(path);
  if (!info) return false;  // unreadable metadata counts as not stale
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto mtime = std::chrono::seconds(info->mtime_s) + std::chrono::nanoseconds(info->mtime_ns);
  // A modification time in the future is never stale.
  return now - mtime > stale_after;
}

// Moves a stale lock aside and deletes it. Renaming first means that of two
// waiters that both saw the stale file, the second cannot delete the lock
// the first has just created: it finds that one fresh and puts it back.
void take_over_stale(const fs::path& path, std::chrono::seconds stale_after) {
  fs::path aside = path;
  aside.replace_filename(path.filename().string() + ".stale-" + platform::random_hex(6));
  if (!platform::rename_path(path, aside)) return;
  if (is_stale(aside, stale_after)) {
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
  auto content = platform::read_file(path_);
  if (content && *content == token_) (void)platform::remove_file(path_);
}

Result<VaultLock> lock_vault(const fs::path& root) {
  return lock_vault(root, LockTimings{});
}

Result<VaultLock> lock_vault(const fs::path& root, const LockTimings& timings) {
  const fs::path path = root / "lock";
  const auto deadline = std::chrono::steady_clock::now() + timings.wait;
  const std::string token = platform::random_hex(16);
  LockQueue queue(root);
  while (true) {
    // Waiters that came first go first; a newcomer never overtakes them.
    if (!queue.someone_ahead()) {
      auto created = platform::create_exclusive(path, token);
      if (!created) return std::move(created).error().context("创建锁失败");
      if (*created == platform::CreateOutcome::created) return VaultLock(path, token);
    }

    if (is_stale(path, timings.stale)) {
      take_over_stale(path, timings.stale);
      // Retry at once unless the takeover left the file in place (a deletion
      // that keeps failing must still end at the deadline).
      if (!platform::exists(path)) continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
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
  if (auto text = platform::read_file(path)) {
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
  if (Status w = platform::write_file(path, std::to_string(next)); !w) {
    return std::move(w).error().context("写 mtick 失败");
  }
  return next;
}

}  // namespace tw
