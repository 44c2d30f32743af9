// Paths shown to people: the bytes of the path as UTF-8, invalid sequences
// replaced, so that messages stay valid text.
#pragma once

#include <filesystem>
#include <string>

#include "base/utf8.h"

namespace tw {

inline std::string path_text(const std::filesystem::path& p) {
  return lossy_utf8(p.native());
}

}  // namespace tw
