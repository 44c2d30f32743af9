// registry.json read in one pass when it is laid out exactly as
// `save_registry` writes it: every listing and every scan reads the whole
// list, which grows with the number of documents.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/lists/registry.h"
#include "core/support/layout_window.h"

namespace tw {

// The entries read through `window`; nothing when the text is in any other
// form (or not UTF-8), which the general readers then take, or when reading
// failed (window.error()).
std::optional<std::vector<RegEntry>> read_registry_layout(LayoutWindow& window);

// The same over a text in memory.
std::optional<std::vector<RegEntry>> read_registry_layout(std::string_view text);

}  // namespace tw
