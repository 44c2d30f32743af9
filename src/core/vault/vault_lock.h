// The vault write lock: one file in the data folder, created exclusively,
// around every repository write of every process.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "core/vault/lock_notice.h"

namespace tw {

namespace fs = std::filesystem;

struct LockTimings {
  std::chrono::milliseconds retry{40};
  // How long a waiter waits for a lock it cannot tell the holder of. A lock
  // whose holder is at work is waited for however long it is held.
  std::chrono::milliseconds wait{10000};
  // Age after which a lock whose holder cannot be read is taken over.
  std::chrono::seconds stale{60};
  // A lock is empty only for the instant an older program takes to write
  // it; one that stays empty this long was left so.
  std::chrono::milliseconds empty{2000};
  // How long a waiter waits for a holder it sees stopped all the while
  // (Ctrl-Z, SIGSTOP), which goes on only if somebody resumes it.
  std::chrono::milliseconds stopped{10000};
  // How long a waiter waits before it tells whom it waits for.
  std::chrono::milliseconds notice{10000};
};

// The held lock. Dropping it removes the lock file, but only while the file
// still holds this holder's token: a lock taken over stays with its new
// holder.
class VaultLock {
 public:
  VaultLock(VaultLock&& other) noexcept;
  VaultLock& operator=(VaultLock&&) = delete;
  VaultLock(const VaultLock&) = delete;
  ~VaultLock();

  const fs::path& path() const { return path_; }

  // Whether the lock file still holds this holder's token: an error once
  // another process has taken the lock over (or removed it). One small read,
  // asked right before every list file is replaced, so that a holder that
  // lost the lock never overwrites what its successor wrote.
  Status still_ours() const;

 private:
  friend Result<VaultLock> lock_vault(const fs::path&, const LockTimings&, const LockNotice&);
  VaultLock(fs::path path, std::string token);
  fs::path path_;
  std::string token_;
};

// Takes the lock of data folder `root`. A live holder's lock is never taken
// over: one at work is waited for as long as it holds (`notice` is told once
// who that is, after 10 s), one seen stopped for 10 s without a break ends the
// wait with the time-out. A lock whose holder has ended, or that names no
// holder, is taken over at once; one whose holder cannot be read is taken
// over when older than 60 s, else waited for up to 10 s. TARNWICK_LOCK_WAIT_MS
// shortens these 10 s for tests. A folder, a link or another user's lock in
// its place is an error at once.
Result<VaultLock> lock_vault(const fs::path& root, const LockNotice& notice = {});
Result<VaultLock> lock_vault(const fs::path& root, const LockTimings& timings,
                             const LockNotice& notice = {});

// The next commit time in Unix seconds: the larger of now and the stored
// value plus one, stored in "mtick". Callers hold the vault lock.
Result<int64_t> next_mtick(const fs::path& root);

}  // namespace tw
