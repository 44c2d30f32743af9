#include "core/lists/splice_scanner.h"

#include <limits>

namespace tw {
namespace {

// Only lowercase hex digits are accepted, so an escape written with uppercase digits is not in the
// writer's form.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "\u00XX" with lowercase hex for a control character that has no short
// form: the only \u escape the writer makes.
bool unicode_escape_is_canonical(std::string_view four) {
  if (four.size() != 4 || four[0] != '0' || four[1] != '0') return false;
  const int high = hex_digit(four[2]);
  const int low = hex_digit(four[3]);
  if (high < 0 || high > 1 || low < 0) return false;
  const int code = high * 16 + low;
  return code != '\b' && code != '\f' && code != '\n' && code != '\r' && code != '\t';
}

}  // namespace

bool SpliceScanner::literal(std::string_view s) {
  if (t_.substr(i_, s.size()) != s) return false;
  i_ += s.size();
  return true;
}

bool SpliceScanner::string(std::string_view* raw) {
  const size_t start = i_;
  if (!literal("\"")) return false;
  while (i_ < t_.size()) {
    const auto c = static_cast<unsigned char>(t_[i_]);
    if (c == '"') {
      ++i_;
      if (raw) *raw = t_.substr(start, i_ - start);
      return true;
    }
    // A raw byte below 0x20 never occurs in the writer's strings.
    if (c < 0x20) return false;
    if (c != '\\') {
      ++i_;
      continue;
    }
    if (i_ + 1 >= t_.size()) return false;
    const char e = t_[i_ + 1];
    if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
      i_ += 2;
      continue;
    }
    if (e != 'u' || !unicode_escape_is_canonical(t_.substr(i_ + 2, 4))) return false;
    i_ += 6;
  }
  return false;
}

bool SpliceScanner::number(uint64_t* value) {
  const size_t start = i_;
  uint64_t v = 0;
  while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
    const uint64_t d = static_cast<uint64_t>(t_[i_] - '0');
    // Checked before multiplying, so 18446744073709551615 is taken and one more digit fails
    // instead of wrapping.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
    ++i_;
  }
  // A step with no digits is refused, as is a zero followed by more digits such as 007; a lone 0
  // passes.
  if (i_ == start || (t_[start] == '0' && i_ - start > 1)) return false;
  if (value) *value = v;
  return true;
}

}  // namespace tw
