// What the quick (simdjson) readers of the list files share: the checks that
// keep them as strict as the reader that explains a refusal.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::fast_json {

namespace dom = simdjson::dom;

// A parsed document, or nothing for text that is not one JSON value or that
// may read otherwise with the strict reader.
class Document {
 public:
  explicit Document(std::string_view text) : padded_(text) {}
  std::optional<dom::element> root();

 private:
  simdjson::padded_string padded_;
  dom::parser parser_;
};

// An integer that is neither negative nor written as a fraction.
std::optional<uint64_t> unsigned_of(dom::element v);

// An integer within 64 bits with a sign, not written as a fraction.
std::optional<int64_t> signed_of(dom::element v);

std::optional<std::string> text_of(dom::element v);

// True when no object at or below `v` repeats a member name.
bool members_unique(dom::element v);

}  // namespace tw::fast_json
