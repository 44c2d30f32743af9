// The vault write lock: one file in the data folder, created exclusively,
// around every repository write of every process.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"

namespace tw {

struct LockTimings {
  std::chrono::milliseconds retry{40};
  // Every wait ends here, counted from the first attempt, whoever holds.
  std::chrono::milliseconds wait{10000};
  // Age after which a lock whose holder cannot be read is taken over.
  std::chrono::seconds stale{60};
  // A lock is empty only for the instant an older program takes to write
  // it; one that stays empty this long was left so.
  std::chrono::milliseconds empty{2000};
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
  // lost the lock never overwrites what its successor wrote. For a folder
  // held open, also an error ("数据目录 … 已被移走或替换,不再写入") once it
  // is no longer a whole vault (vault_whole): a deletion under way, which
  // whatever is made again would leave behind.
  Status still_ours() const;

 private:
  friend Result<VaultLock> lock_vault(const VaultPaths&, const LockTimings&);
  VaultLock(fs::path path, fs::path shown, std::string token, const VaultPaths& vault);
  bool token_holds() const;
  fs::path path_;
  fs::path shown_;  // as people are shown it
  std::string token_;
  std::shared_ptr<const platform::OpenFolder> held_;
  fs::path named_;
};

// Takes the lock of the data folder `paths.root`, waiting at most 10 s from
// the first attempt (TARNWICK_LOCK_WAIT_MS sets another wait, for tests)
// whatever its holder does; then "等待 vault 写锁超时(…)". A live holder's
// lock is never taken over. A lock whose holder has ended, or that names no
// holder, is taken over at once; one whose holder cannot be read only when
// older than 60 s. A folder, a link or another user's lock in its place is
// an error at once. The wait also ends, with an error, as soon as the file
// `paths.stop_flag` exists (when set). When the paths hold their folder and
// it no longer stands as the vault at its name (vault_stands: moved away,
// deleted, another put in its place, vault.fossil gone), the lock is refused
// with "数据目录 {} 已被移走或替换,不再写入" and nothing is left in that folder.
// The first lock a process takes in a folder it holds also makes the
// checkout name its repository relative to itself (checkout_anchor).
Result<VaultLock> lock_vault(const VaultPaths& paths);
Result<VaultLock> lock_vault(const VaultPaths& paths, const LockTimings& timings);

// The next commit time in Unix seconds: the larger of now and the stored
// value plus one, stored in "mtick". Callers hold the vault lock; a missing
// "mtick" is made only once `may_create` (when given) allows.
Result<int64_t> next_mtick(const fs::path& root, const platform::CreateCheck& may_create = {});

}  // namespace tw
