// The exact-layout scanner of the one-entry splice of hashcache.json
// (hashcache_splice.h, beside it): JSON text laid out exactly as our writer
// lays it out (fixed members in a fixed order, fixed indentation, one escape
// form per character) is checked in one pass over its bytes, without
// building a document. Any other text is left to the whole-file reader,
// which also says what is wrong with a damaged one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

class SpliceScanner {
 public:
  explicit SpliceScanner(std::string_view text) : t_(text) {}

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

}  // namespace tw
