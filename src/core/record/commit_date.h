// When a new version is dated: the versions of one document never go back in
// time, whatever the clock said when they were made.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/vault/vault_paths.h"

namespace tw {

// The date to hand Fossil for a commit of `key`: `wanted` (none: Fossil's
// own clock), unless that would not come after the document's newest
// version, as after a clock that was ahead once; then one millisecond after
// that version. An unreadable repository keeps `wanted`. Callers hold the
// vault lock, so no other version can come in between.
std::optional<std::chrono::system_clock::time_point> commit_date(
    const VaultPaths& paths, const std::string& key,
    std::optional<std::chrono::system_clock::time_point> wanted);

// The same rule, given the time of the document's newest version (none when
// the repository holds none).
std::optional<std::chrono::system_clock::time_point> commit_date_after(
    std::optional<std::chrono::system_clock::time_point> newest,
    std::optional<std::chrono::system_clock::time_point> wanted);

}  // namespace tw
