/*
 * Reads release version text as three numbers: white space trimmed, leading 'v's stripped, then
 * split at dots, with each piece read by parse_uint64 with a '+' allowed.
 */
#include "app/update/version_triple.h"

#include <array>

#include "base/decimal.h"
#include "base/unicode_text.h"

namespace tw::gui::update {
namespace {}  // namespace

std::optional<VersionTriple> parse_version(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  std::array<uint64_t, 3> numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) {
    // For "v1.2.3": "1" and "2" are cut off at their dots and "3" is the rest; "1.2" fails at i=1,
    // where no dot is left.
    const size_t dot = text.find('.');
    const bool last = i + 1 == numbers.size();
    // The third piece runs to the end; a further dot makes it unparsable.
    const std::string_view piece = last ? text : text.substr(0, dot);
    if (!last && dot == std::string_view::npos) return std::nullopt;
    auto number = parse_uint64(piece, LeadingPlus::accept);
    if (!number) return std::nullopt;
    numbers[i] = *number;
    if (!last) text.remove_prefix(dot + 1);
  }
  return VersionTriple{numbers[0], numbers[1], numbers[2]};
}

}  // namespace tw::gui::update
