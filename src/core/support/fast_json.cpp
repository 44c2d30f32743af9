#include "core/support/fast_json.h"

#include <algorithm>
#include <vector>

namespace tw::fast_json {

std::optional<uint64_t> unsigned_of(dom::element v) {
  if (v.type() == dom::element_type::UINT64) return uint64_t(v.get_uint64());
  if (v.type() == dom::element_type::INT64) {
    const int64_t n = v.get_int64();
    if (n >= 0) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> text_of(dom::element v) {
  if (v.type() != dom::element_type::STRING) return std::nullopt;
  return std::string(std::string_view(v.get_string()));
}

bool members_unique(dom::element v) {
  if (v.type() == dom::element_type::ARRAY) {
    for (dom::element item : dom::array(v)) {
      if (!members_unique(item)) return false;
    }
    return true;
  }
  if (v.type() != dom::element_type::OBJECT) return true;
  std::vector<std::string_view> names;
  for (dom::key_value_pair member : dom::object(v)) {
    if (std::find(names.begin(), names.end(), member.key) != names.end()) return false;
    names.push_back(member.key);
    if (!members_unique(member.value)) return false;
  }
  return true;
}

}  // namespace tw::fast_json
