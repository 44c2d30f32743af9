// Version names and hidden marks: Fossil tags on a version's check-in, never
// a new version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

// Longest version name, in code points after trimming.
inline constexpr size_t kMaxVersionNameChars = 60;

// Names the version of `key` that `selector` picks, or removes its name when
// `name` is missing or blank; returns the version's number N (oldest is 1).
Result<uint32_t> set_version_name(const VaultPaths& paths, const std::string& key,
                                  std::string_view selector,
                                  const std::optional<std::string>& name);

// Hides (`hidden` true) or shows again the version of `key` that `selector`
// picks, hidden versions included; returns its number N.
Result<uint32_t> set_version_hidden(const VaultPaths& paths, const std::string& key,
                                    std::string_view selector, bool hidden);

}  // namespace tw
