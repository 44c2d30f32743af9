// Full Unicode lower-casing (root locale). ASCII text is lowered here; other
// text goes to ICU, which is loaded on first need only, so a program that
// never lowers non-ASCII text never maps its libraries and data.
#pragma once

#include <string>
#include <string_view>

namespace tw::platform {

// Full Unicode lower-case mapping (root locale); invalid input is decoded
// lossily first. Should ICU be missing, the (decoded) text comes back as is.
std::string to_lower_full(std::string_view text);

}  // namespace tw::platform
