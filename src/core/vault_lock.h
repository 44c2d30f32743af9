// The vault write lock: one file in the data folder, created exclusively,
// around every repository write of every process.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace tw {

namespace fs = std::filesystem;

struct LockTimings {
  std::chrono::milliseconds retry{40};
  std::chrono::milliseconds wait{10000};
  std::chrono::seconds stale{60};
};

// The held lock. Dropping it removes the lock file, but only while the file
// still holds this holder's token: a lock taken over as stale stays with its
// new holder.
class VaultLock {
 public:
  VaultLock(VaultLock&& other) noexcept;
  VaultLock& operator=(VaultLock&&) = delete;
  VaultLock(const VaultLock&) = delete;
  ~VaultLock();

  const fs::path& path() const { return path_; }

 private:
  friend Result<VaultLock> lock_vault(const fs::path&, const LockTimings&);
  VaultLock(fs::path path, std::string token);
  fs::path path_;
  std::string token_;
};

// Takes the lock of data folder `root`, waiting up to 10 s; a lock file older
// than 60 s is taken over.
Result<VaultLock> lock_vault(const fs::path& root);
Result<VaultLock> lock_vault(const fs::path& root, const LockTimings& timings);

// The next commit time in Unix seconds: the larger of now and the stored
// value plus one, stored in "mtick". Callers hold the vault lock.
Result<int64_t> next_mtick(const fs::path& root);

}  // namespace tw
