// Reading config.toml through one view per consumer. The readers never fail:
// a missing or broken file never stops the daemon or recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

struct DaemonSettings {
  uint64_t scan_interval_min = 1;  // at least 1
  uint64_t debounce_ms = 100;      // at least 100
};

// [daemon] of config.toml; 1 minute and 100 ms whenever the section is
// absent or the file or the section is broken; 60 and 2500 for keys missing
// from a present section.
DaemonSettings daemon_settings(const VaultPaths& paths);

// min_interval_sec of [record] in the file `config`; 180 on any problem.
uint64_t record_min_interval(const std::filesystem::path& config);

// The `ignore` array of [watch] in a config text, in file order; empty when
// the section or key is absent; an error when the text does not parse or the
// value has the wrong kind.
Result<std::vector<std::string>> read_ignore_view(std::string_view text);

}  // namespace tw
