#include "app/dispatch/document_json.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace tw::gui {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// True when none of the eight bytes needs more than a copy: no control
// character, no '"', no '\\', nothing outside ASCII.
bool plain_word(const char* at) {
  uint64_t w;
  std::memcpy(&w, at, 8);
  const uint64_t below_space = (w - kOnes * 0x20) & ~w;
  const uint64_t q = w ^ (kOnes * '"');
  const uint64_t b = w ^ (kOnes * '\\');
  const uint64_t quote = (q - kOnes) & ~q;
  const uint64_t backslash = (b - kOnes) & ~b;
  return ((w | below_space | quote | backslash) & kHighs) == 0;
}

// How an ASCII byte is written: `size` 0 means as it is.
struct Escape {
  char text[6] = {};
  uint8_t size = 0;
};

constexpr std::array<Escape, 128> make_escapes() {
  std::array<Escape, 128> t{};
  constexpr char digits[] = "0123456789abcdef";
  for (int c = 0; c < 0x20; ++c) {
    t[c] = Escape{{'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]}, 6};
  }
  t['\b'] = Escape{{'\\', 'b'}, 2};
  t['\f'] = Escape{{'\\', 'f'}, 2};
  t['\n'] = Escape{{'\\', 'n'}, 2};
  t['\r'] = Escape{{'\\', 'r'}, 2};
  t['\t'] = Escape{{'\\', 't'}, 2};
  t['"'] = Escape{{'\\', '"'}, 2};
  t['\\'] = Escape{{'\\', '\\'}, 2};
  return t;
}

constexpr std::array<Escape, 128> kEscapes = make_escapes();

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Counts the escaped text's bytes.
struct Counter {
  size_t size = 0;
  void put(const char*, size_t n) { size += n; }
};

// Writes the escaped text into a buffer of the counted size.
struct Writer {
  char* at;
  void put(const char* p, size_t n) {
    std::memcpy(at, p, n);
    at += n;
  }
};

// Walks `bytes` once, handing the escaped text to `out` piece by piece.
template <class Out>
void escape(std::string_view bytes, Out& out) {
  const char* const data = bytes.data();
  const size_t size = bytes.size();
  size_t pos = 0;
  while (pos < size) {
    if (pos + 8 <= size && plain_word(data + pos)) {
      out.put(data + pos, 8);
      pos += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(data[pos]);
    if (c < 0x80) {
      const Escape& e = kEscapes[c];
      if (e.size == 0) {
        out.put(data + pos, 1);
      } else {
        out.put(e.text, e.size);
      }
      ++pos;
      continue;
    }
    const size_t start = pos;
    if (next_code_point(bytes, pos) == 0xFFFD) {
      // Invalid, or a valid U+FFFD: the same three bytes either way.
      out.put(kReplacement, 3);
    } else {
      out.put(data + start, pos - start);
    }
  }
}

}  // namespace

std::string document_json(std::string_view bytes) {
  Counter counter;
  escape(bytes, counter);
  std::string out(counter.size + 2, '\0');
  Writer writer{out.data()};
  writer.put("\"", 1);
  escape(bytes, writer);
  writer.put("\"", 1);
  return out;
}

}  // namespace tw::gui
