#include "core/vault/checkout_anchor.h"

#include "platform/files.h"

namespace tw {

void remove_anchor_files(const std::filesystem::path& root) {
  (void)platform::remove_file(root / "checkout" / "_FOSSIL_");
  (void)platform::remove_file(root / "checkout" / ".fslckout");
}

bool has_anchor_file(const std::filesystem::path& root) {
  return platform::exists(root / "checkout" / "_FOSSIL_") ||
         platform::exists(root / "checkout" / ".fslckout");
}

}  // namespace tw
