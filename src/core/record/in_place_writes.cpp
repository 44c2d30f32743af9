#include "core/record/in_place_writes.h"

#include <string>

#include "base/decimal.h"
#include "platform/files.h"

namespace tw {
namespace {

constexpr const char* kFileName = "inplace-writes";

// Written whole through a rename: a reader finds one count or the other.
Status write_count(const VaultPaths& paths, const VaultLock& lock, uint64_t count) {
  return platform::write_file_atomic(paths.root / kFileName, std::to_string(count),
                                     [&] { return lock.still_ours(); });
}

}  // namespace

std::optional<uint64_t> read_in_place_writes(const VaultPaths& paths) {
  auto text = platform::read_file_unless_missing(paths.root / kFileName, platform::Links::refuse);
  if (!text) return std::nullopt;
  if (!*text) return 0;
  return parse_uint64(**text);
}

bool in_place_write_between(std::optional<uint64_t> before, std::optional<uint64_t> after) {
  return !before || !after || *before % 2 != 0 || *after % 2 != 0 || *before != *after;
}

Result<InPlaceWriteMark> InPlaceWriteMark::begin(const VaultPaths& paths, const VaultLock& lock) {
  // A count left odd by a write that was killed moves on by two: odd again,
  // and moved.
  const uint64_t now = read_in_place_writes(paths).value_or(0);
  const uint64_t odd = now % 2 == 0 ? now + 1 : now + 2;
  if (Status w = write_count(paths, lock, odd); !w) {
    return std::move(w).error().context("写 inplace-writes 失败");
  }
  return InPlaceWriteMark(paths, lock, odd);
}

InPlaceWriteMark::InPlaceWriteMark(InPlaceWriteMark&& other) noexcept
    : paths_(other.paths_), lock_(other.lock_), count_(other.count_), open_(other.open_) {
  other.open_ = false;
}

void InPlaceWriteMark::end() noexcept {
  if (!open_) return;
  open_ = false;
  (void)write_count(*paths_, *lock_, count_ + 1);
}

}  // namespace tw
