// registry.json: the registered documents and the scan's bookkeeping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

class VaultLock;

// One registered document. A `plain` entry is a bare path in the file and is
// written back as one until the scan adds bookkeeping to it.
struct RegEntry {
  enum class Form { plain, full };
  Form form = Form::full;
  std::string path;
  bool deleted = false;
  uint32_t missing = 0;
  std::optional<int64_t> last_seen;

  static RegEntry plain(std::string p) { return {Form::plain, std::move(p), false, 0, {}}; }
  static RegEntry full(std::string p) { return {Form::full, std::move(p), false, 0, {}}; }
  bool operator==(const RegEntry&) const = default;
};

// Empty when the file does not exist; an error when it cannot be read or
// does not parse.
Result<std::vector<RegEntry>> load_registry(const VaultPaths& paths);
// Written only while `lock` is still this holder's (VaultLock::still_ours).
Status save_registry(const VaultPaths& paths, const std::vector<RegEntry>& entries,
                     const VaultLock& lock);

}  // namespace tw
