// Reading JSON text laid out exactly as this program's own writers lay it out
// (fixed members in a fixed order, fixed indentation, one escape form per
// character): a large list file is then read in one pass over its bytes,
// without building a document first. Anything else is left to the general
// readers, which also say what is wrong with a damaged file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

class JsonLayout {
 public:
  explicit JsonLayout(std::string_view text) : t_(text) {}

  bool at_end() const { return i_ == t_.size(); }
  size_t pos() const { return i_; }
  // The text stepped over so far.
  std::string_view taken() const { return t_.substr(0, i_); }

  // Steps over `s` when the text goes on with it.
  bool literal(std::string_view s);

  // A string with escapes exactly as the writer makes them (one form per
  // text, so that equal texts have equal forms); `raw` is the quoted form.
  bool string(std::string_view* raw = nullptr);

  // A plain decimal within 64 bits, without leading zeros.
  bool number(uint64_t* value = nullptr);

 private:
  std::string_view t_;
  size_t i_ = 0;
};

// The text of a string that `JsonLayout::string` accepted, escapes undone.
std::string json_layout_unquote(std::string_view raw);

}  // namespace tw
