// Creating a new, empty vault in the data folder.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tw {

struct InitReport {
  std::filesystem::path repo;
  std::filesystem::path checkout;
};

// What becomes of a config.toml the data folder already holds.
enum class ExistingSettings { replace, keep };

// Creates the data folder (mode 0700), the repository, its checkout opened
// as "../vault.fossil", the migration marker, the settings template (over a
// config.toml found, unless `existing` keeps it) and the empty lists.
// Refuses a folder that already holds vault.fossil.
Result<InitReport> init_vault(ExistingSettings existing = ExistingSettings::replace);

}  // namespace tw
