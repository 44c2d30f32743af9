// The count of in-place write-backs that a reader may have found half done
// (those without a lease that held every other open of the document until
// they were over), in the data folder's file `inplace-writes`: odd while one
// writes, moved by each. Nothing but such a write changes a document under
// the vault lock, so a recording whose document changed after its snapshot
// reads it again under the lock only when the count says one may have run
// meanwhile; any other change is a later save, which the next pass records.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "core/vault/vault_lock.h"
#include "core/vault/vault_paths.h"

namespace tw {

// The count now; 0 when the file is missing, nothing when it cannot be read
// or holds no count.
std::optional<uint64_t> read_in_place_writes(const VaultPaths& paths);

// Whether an in-place write may have run between the count `before` a
// snapshot and the count `after` it, read under the lock: either is odd or
// unknown, or they differ.
bool in_place_write_between(std::optional<uint64_t> before, std::optional<uint64_t> after);

// One in-place write of a document, counted: begin() makes the count odd
// before the first byte, end() even again once the write is over, failed
// or not. Both under the vault lock `lock`, which must outlive it.
class InPlaceWriteMark {
 public:
  static Result<InPlaceWriteMark> begin(const VaultPaths& paths, const VaultLock& lock);

  InPlaceWriteMark(InPlaceWriteMark&& other) noexcept;
  InPlaceWriteMark& operator=(InPlaceWriteMark&&) = delete;
  InPlaceWriteMark(const InPlaceWriteMark&) = delete;
  // Ends the write when end() was not called.
  ~InPlaceWriteMark() { end(); }

  // Makes the count even again. A failure leaves it odd, which only makes
  // recordings read their document again.
  void end() noexcept;

 private:
  InPlaceWriteMark(const VaultPaths& paths, const VaultLock& lock, uint64_t count)
      : paths_(&paths), lock_(&lock), count_(count) {}
  const VaultPaths* paths_;
  const VaultLock* lock_;
  uint64_t count_;  // odd, as begin() wrote it
  bool open_ = true;
};

}  // namespace tw
