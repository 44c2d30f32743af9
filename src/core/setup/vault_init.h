// Creating a new, empty vault in the data folder.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tw {

struct InitReport {
  std::filesystem::path repo;
  std::filesystem::path checkout;
};

// Creates the data folder (mode 0700), the repository, its checkout opened
// as "../vault.fossil", the migration marker, the settings template and the
// empty lists. Refuses a folder that already holds vault.fossil.
Result<InitReport> init_vault();

}  // namespace tw
