#include "core/vault/vault_lock.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <thread>

#include "base/decimal.h"
#include "base/path_text.h"
#include "base/unicode_text.h"
#include "core/vault/checkout_anchor.h"
#include "core/vault/lock_queue.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process_status.h"
#include "platform/wall_clock.h"

namespace tw {
namespace {

// Who holds a lock, as its file says: "TOKEN PID START". An empty file (an
// older program's lock) or any other text names nobody.
struct LockHolder {
  std::string token;
  std::optional<platform::ProcessIdentity> process;
};

std::string lock_text(const std::string& token) {
  const platform::ProcessIdentity me = platform::own_identity();
  return fmt::format("{} {} {}", token, me.pid, me.start_ticks);
}

LockHolder parse_holder(std::string_view text) {
  // A line end, as a lock written by hand has, changes nothing.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  LockHolder holder;
  const size_t first = text.find(' ');
  holder.token = std::string(text.substr(0, first));
  if (first == std::string_view::npos) return holder;
  const size_t second = text.find(' ', first + 1);
  if (second == std::string_view::npos) return holder;
  holder.process =
      platform::parse_identity(text.substr(first + 1, second - first - 1), text.substr(second + 1));
  return holder;
}

// "TOKEN PID START" takes far less; anything longer is not a lock of ours.
constexpr size_t kMaxLockText = 256;

std::string lock_text_of(const fs::path& path, bool* readable) {
  auto text = platform::read_file_prefix(path, kMaxLockText + 1, platform::Links::refuse);
  *readable = text.ok();
  return text ? std::move(*text) : std::string();
}

bool older_than(const platform::FileInfo& info, std::chrono::seconds age) {
  const auto mtime = std::chrono::seconds(info.mtime_s) + std::chrono::nanoseconds(info.mtime_ns);
  // A modification time in the future is never old.
  return platform::since_unix_epoch() - mtime > age;
}

// What a waiter finds in place of the lock.
enum class Verdict {
  free,       // nothing there
  held,       // a holder that may release it: waited for, up to the deadline
  abandoned,  // nobody will ever release it: taken over
  refused,    // not a lock of this user's programs: an error at once
};

struct LockLook {
  Verdict verdict = Verdict::free;
  platform::FileInfo info;          // of the file judged
  std::optional<std::string> text;  // its content, when it could be read
  std::string refusal;
};

// The empty lock a waiter has been watching, since it first saw it.
struct EmptySighting {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::optional<std::chrono::steady_clock::time_point> since;
};

std::string refusal(const fs::path& path, std::string_view what) {
  return fmt::format("vault 写锁 {} {},不是本程序的锁(删除它即可)", path_text(path), what);
}

// `shown` is the lock's path as people are shown it.
LockLook look_at(const fs::path& path, const fs::path& shown, const LockTimings& timings,
                 EmptySighting& empty) {
  LockLook look;
  auto info = platform::link_info(path);
  // Gone (released): the next attempt tells whether it can be created.
  if (!info) return look;
  look.info = *info;
  switch (info->kind) {
    case platform::FileKind::symlink:
      look.verdict = Verdict::refused;
      look.refusal = refusal(shown, "是符号链接");
      return look;
    case platform::FileKind::directory:
      look.verdict = Verdict::refused;
      look.refusal = refusal(shown, "是目录");
      return look;
    case platform::FileKind::other:
      look.verdict = Verdict::refused;
      look.refusal = refusal(shown, "是特殊文件");
      return look;
    case platform::FileKind::regular:
      break;
  }
  const bool others = info->owner != platform::own_user();
  bool readable = false;
  std::string text = lock_text_of(path, &readable);
  if (!readable) {
    if (!platform::exists(path)) return look;  // released meanwhile
    // The holder cannot be read: only the lock's age can tell.
    if (older_than(*info, timings.stale)) {
      look.verdict = Verdict::abandoned;
    } else if (others) {
      look.verdict = Verdict::refused;
      look.refusal = fmt::format("vault 写锁 {} 属于另一用户 {},读不出持有它的进程",
                                 path_text(shown), platform::user_name(info->owner));
    } else {
      look.verdict = Verdict::held;
    }
    return look;
  }
  look.text = text;
  if (text.empty()) {
    if (!empty.since || empty.device != info->device || empty.inode != info->inode) {
      empty = EmptySighting{info->device, info->inode, std::chrono::steady_clock::now()};
    }
    // Until then, an older program may be writing it.
    look.verdict = std::chrono::steady_clock::now() - *empty.since >= timings.empty
                       ? Verdict::abandoned
                       : Verdict::held;
    return look;
  }
  empty.since.reset();
  // Text that names no holder (no program of ours writes such a lock, and it
  // is never seen half written) will never be released.
  const LockHolder holder = parse_holder(text);
  // A stopped holder (Ctrl-Z) is live too: it goes on when resumed.
  if (text.size() > kMaxLockText || !holder.process || !platform::is_running(*holder.process)) {
    look.verdict = Verdict::abandoned;
    return look;
  }
  if (others) {
    look.verdict = Verdict::refused;
    look.refusal =
        fmt::format("vault 写锁 {} 由另一用户 {} 的进程 {} 持有,不是本用户的锁", path_text(shown),
                    platform::user_name(info->owner), holder.process->pid);
    return look;
  }
  look.verdict = Verdict::held;
  return look;
}

std::string timeout_message(const fs::path& path) {
  return fmt::format("等待 vault 写锁超时(另一进程持有超过 10s: {})", path_text(path));
}

std::string stopped_message(const fs::path& path) {
  return fmt::format("收到停止信号,放弃等待 vault 写锁({})", path_text(path));
}

// The refusal of a write into the data folder `named` once the folder held
// is no longer the vault there.
Error folder_gone(const fs::path& named) {
  return Error(fmt::format("数据目录 {} 已被移走或替换,不再写入", path_text(named)));
}

// Whether the writes still reach the vault at the data folder's name, when
// the paths hold the folder they reach: not once it was moved away, deleted
// or taken apart, whatever stands at its name now.
Status check_folder(const VaultPaths& paths) {
  if (vault_stands(paths)) return ok();
  return folder_gone(paths.named);
}

// Whether `aside` is still the very lock that was judged.
bool same_lock(const fs::path& aside, const LockLook& judged) {
  auto info = platform::link_info(aside);
  if (!info || info->device != judged.info.device || info->inode != judged.info.inode ||
      info->size != judged.info.size || info->mtime_s != judged.info.mtime_s ||
      info->mtime_ns != judged.info.mtime_ns) {
    return false;
  }
  if (!judged.text) return true;
  bool readable = false;
  const std::string text = lock_text_of(aside, &readable);
  return readable && text == *judged.text;
}

// Moves an abandoned lock aside and deletes it; true when the place is free
// now. Moving it first means that a lock created by somebody else since it
// was judged is not deleted: it is found to be another file and put back.
Result<bool> take_over(const fs::path& path, const fs::path& shown, const LockLook& judged) {
  fs::path aside = path;
  aside.replace_filename(path.filename().string() + ".stale-" + platform::random_hex(6));
  if (Status moved = platform::rename_path(path, aside); !moved) {
    if (!platform::exists(path)) return true;  // gone already
    return std::move(moved).error().context(
        fmt::format("移除无人持有的 vault 写锁失败:{}", path_text(shown)));
  }
  if (same_lock(aside, judged)) {
    (void)platform::remove_file(aside);
    return true;
  }
  (void)platform::hard_link(aside, path);
  (void)platform::remove_file(aside);
  return false;
}

}  // namespace

VaultLock::VaultLock(fs::path path, fs::path shown, std::string token, const VaultPaths& vault)
    : path_(std::move(path)),
      shown_(std::move(shown)),
      token_(std::move(token)),
      held_(vault.held),
      named_(vault.named) {}

VaultLock::VaultLock(VaultLock&& other) noexcept
    : path_(std::move(other.path_)),
      shown_(std::move(other.shown_)),
      token_(std::move(other.token_)),
      held_(std::move(other.held_)),
      named_(std::move(other.named_)) {
  other.path_.clear();
}

VaultLock::~VaultLock() {
  if (path_.empty()) return;
  // Removed in a folder being deleted as well: a lock made after the
  // deletion listed the folder would be left behind, and the folder with it.
  if (token_holds()) (void)platform::remove_file(path_);
}

bool VaultLock::token_holds() const {
  if (path_.empty()) return false;
  bool readable = false;
  const std::string text = lock_text_of(path_, &readable);
  return readable && parse_holder(text).token == token_;
}

Status VaultLock::still_ours() const {
  if (!token_holds()) {
    return Error(fmt::format("vault 写锁 {} 已被另一进程接管,放弃写入以免覆盖对方的改动",
                             path_text(shown_)));
  }
  if (held_ && !vault_whole(*held_)) return folder_gone(named_);
  return ok();
}

Result<VaultLock> lock_vault(const VaultPaths& paths) {
  LockTimings timings;
  // For tests only: another wait, so that a test sees it end within moments
  // instead of 10 s, or not before it has seen something else happen.
  if (auto ms = platform::env_var("TARNWICK_LOCK_WAIT_MS")) {
    const std::optional<uint64_t> value = parse_uint64(*ms);
    if (value && *value <= std::numeric_limits<uint32_t>::max()) {
      timings.wait = std::chrono::milliseconds(*value);
    }
  }
  return lock_vault(paths, timings);
}

Result<VaultLock> lock_vault(const VaultPaths& paths, const LockTimings& timings) {
  const fs::path& root = paths.root;
  const fs::path& stop_flag = paths.stop_flag;
  const fs::path path = root / "lock";
  const fs::path shown = paths.shown(path);
  const auto deadline = std::chrono::steady_clock::now() + timings.wait;
  const std::string token = platform::random_hex(16);
  const std::string text = lock_text(token);
  LockQueue queue(root);
  EmptySighting empty;
  while (true) {
    // Before anything is written into the folder, and again once the lock is
    // taken: what the holder writes goes where the lock is.
    TW_TRY(check_folder(paths));
    // Waiters that came first go first; a newcomer never overtakes them.
    const bool ahead = queue.someone_ahead();
    if (!ahead) {
      // Readable by all, so that a waiter of another user can name the holder.
      auto created = platform::create_exclusive(path, text, 0644);
      if (!created) {
        // The folder was moved away or deleted since it was looked at: said
        // as such, not as the failure it makes of the creation.
        TW_TRY(check_folder(paths));
        return std::move(created).error().context("创建锁失败");
      }
      if (*created == platform::CreateOutcome::created) {
        VaultLock held(path, shown, token, paths);
        // Refused, the lock is removed as it is dropped.
        TW_TRY(check_folder(paths));
        // Before any Fossil of this process writes in the folder held, and
        // never on the way of a recording that writes nothing: the checkout
        // opens the repository beside it. Should that fail, Fossil says
        // what is wrong when it runs.
        if (paths.first_lock) {
          std::call_once(*paths.first_lock, [&] { (void)anchor_repository_relative(paths); });
        }
        return held;
      }
    }
    const LockLook look = look_at(path, shown, timings, empty);
    if (look.verdict == Verdict::refused) return Error(look.refusal);
    if (look.verdict == Verdict::free && !ahead) continue;  // released just now
    // Only the first in line clears an abandoned lock, and takes it at once.
    if (look.verdict == Verdict::abandoned && !ahead) {
      TW_TRY_ASSIGN(auto freed, take_over(path, shown, look));
      if (freed) continue;
    }
    // Whatever the holder does (a long commit, stopped with Ctrl-Z, waiting
    // ahead in line), the wait ends here and the holder keeps its lock.
    if (std::chrono::steady_clock::now() >= deadline) return Error(timeout_message(shown));
    if (!stop_flag.empty() && platform::exists(stop_flag)) return Error(stopped_message(shown));
    queue.wait_in_line();
    std::this_thread::sleep_for(timings.retry);
  }
}

Result<int64_t> next_mtick(const fs::path& root, const platform::CreateCheck& may_create) {
  const fs::path path = root / "mtick";
  const int64_t now = std::max<int64_t>(0, platform::now_unix_seconds());

  int64_t candidate = 1;
  if (auto text = platform::read_file(path, platform::Links::refuse)) {
    if (const auto stored = parse_int64(trim_white_space(*text), LeadingPlus::accept)) {
      // Saturates: a counter at the top stays there instead of wrapping.
      candidate = *stored == std::numeric_limits<int64_t>::max() ? *stored : *stored + 1;
    }
  }
  const int64_t next = std::max(now, candidate);
  if (Status w =
          platform::overwrite_file(path, std::to_string(next), platform::Links::refuse, may_create);
      !w) {
    return std::move(w).error().context("写 mtick 失败");
  }
  return next;
}

}  // namespace tw
