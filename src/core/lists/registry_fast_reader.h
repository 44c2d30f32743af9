// The quick way to read registry.json, which every listing and every scan
// reads whole and which grows with the number of documents: a SIMD JSON
// parser walks the text without building a document tree of our own.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/lists/registry.h"

namespace tw {

// The entries held by `text` when it is well formed in every respect the
// strict reader checks, in any layout; nothing when anything is off (the
// strict reader then says what). Never accepts a text the strict reader
// refuses.
std::optional<std::vector<RegEntry>> read_registry_fast(std::string_view text);

}  // namespace tw
