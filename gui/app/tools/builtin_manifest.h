// The tools manifest compiled into the program, used whenever the maker's
// is out of reach or unusable.
#pragma once

#include <string_view>

namespace tw::gui::tools {

// Version 2, three entries (the last one this program itself), pretty-printed
// with a two-space indent and a final line break.
std::string_view builtin_manifest();

}  // namespace tw::gui::tools
