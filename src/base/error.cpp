#include "base/error.h"

#include <cstring>

namespace tw {

Error Error::from_errno(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which need not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  Error e(text);
  e.errno_ = err;
  return e;
}

std::string Error::render() const {
  std::string out;
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (i > 0) out += ": ";
    out += chain_[i];
  }
  return out;
}

bool Error::mentions(std::string_view text) const {
  for (const std::string& m : chain_) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tw
