#include "core/lists/hashcache_probe.h"

#include <algorithm>
#include <cstring>

namespace tw {
namespace {

// How every entry opens: a line break, two blanks and its key's quote. A
// line break cannot stand inside a JSON string and the members of an entry
// are indented further, so this is always the start of an entry.
constexpr std::string_view kOpening = "\n  \"";
constexpr std::string_view kClose = "\n  }";
constexpr size_t kStep = 1024;
// An entry's opening is looked for this far past a probe at most; the key of
// an entry is a path, far shorter.
constexpr size_t kFarthest = 64 * 1024;

// Appends the bytes from `offset` on, up to `size`, to `out`; how many.
Result<size_t> append_at(const platform::FileReader& in, uint64_t offset, size_t size,
                         std::string& out) {
  const size_t old = out.size();
  out.resize(old + size);
  auto n = in.read_at(offset, out.data() + old, size);
  out.resize(n ? old + *n : old);
  if (!n) return std::move(n).error();
  return *n;
}

enum class KeyRead { whole, cut, other };

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The key quoted at the start of `text` (behind its opening quote), undoing
// the writer's escapes (json_quote): `cut` when the text ends before the
// closing quote, `other` for an escape the writer does not make.
KeyRead unquote_key(std::string_view text, std::string* key) {
  key->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return KeyRead::whole;
    if (c != '\\') {
      *key += c;
      continue;
    }
    if (++i >= text.size()) return KeyRead::cut;
    switch (text[i]) {
      case '"':
        *key += '"';
        break;
      case '\\':
        *key += '\\';
        break;
      case 'b':
        *key += '\b';
        break;
      case 'f':
        *key += '\f';
        break;
      case 'n':
        *key += '\n';
        break;
      case 'r':
        *key += '\r';
        break;
      case 't':
        *key += '\t';
        break;
      case 'u': {
        if (i + 4 >= text.size()) return KeyRead::cut;
        const int high = hex_digit(text[i + 3]);
        const int low = hex_digit(text[i + 4]);
        if (text.substr(i + 1, 2) != "00" || high < 0 || high > 1 || low < 0) {
          return KeyRead::other;
        }
        *key += static_cast<char>(high * 16 + low);
        i += 4;
        break;
      }
      default:
        return KeyRead::other;
    }
  }
  return KeyRead::cut;
}

// The entry whose line break stands at `at`, through its closing; nothing
// when the file ends first.
Result<std::optional<FoundEntry>> entry_at(const platform::FileReader& in, uint64_t at,
                                           size_t head_size) {
  std::string text;
  size_t close = std::string::npos;
  while (close == std::string::npos) {
    const size_t from = text.size() < kClose.size() ? 0 : text.size() - kClose.size();
    TW_TRY_ASSIGN(auto n, append_at(in, at + text.size(), kStep, text));
    if (n == 0) return std::optional<FoundEntry>();
    close = text.find(kClose, std::max(from, head_size));
  }
  text.resize(close + kClose.size());
  return std::optional<FoundEntry>(FoundEntry{at, std::move(text)});
}

// The first entry opening at or after `from` and before `before`, with its
// key: nothing when there is none there, or when it cannot be read as the
// writer writes keys (`readable` false then).
struct Opening {
  uint64_t at = 0;
  std::string key;
};
Result<std::optional<Opening>> opening_after(const platform::FileReader& in, uint64_t from,
                                             uint64_t before, bool* readable) {
  std::string text;
  size_t found = std::string::npos;
  while (true) {
    const size_t search_from =
        text.size() < kOpening.size() ? 0 : text.size() - kOpening.size() + 1;
    TW_TRY_ASSIGN(auto n, append_at(in, from + text.size(), kStep, text));
    if (found == std::string::npos) found = text.find(kOpening, search_from);
    if (found != std::string::npos) {
      if (from + found >= before) return std::optional<Opening>();
      Opening opening{from + found, {}};
      const auto quoted = std::string_view(text).substr(found + kOpening.size());
      const KeyRead read = unquote_key(quoted, &opening.key);
      if (read == KeyRead::whole) return std::optional<Opening>(std::move(opening));
      if (read == KeyRead::other) break;
    } else if (n == 0 || from + text.size() >= before + kOpening.size() - 1) {
      return std::optional<Opening>();
    }
    if (n == 0 || text.size() > kFarthest) break;
  }
  *readable = false;
  return std::optional<Opening>();
}

}  // namespace

Result<std::optional<FoundEntry>> probe_hashcache_entry(const platform::FileReader& in,
                                                        uint64_t size, std::string_view key,
                                                        std::string_view head) {
  using Answer = std::optional<FoundEntry>;
  // The entry's line break, if it stands where the key order puts it, is at
  // or after `low` and before `high`.
  uint64_t low = 0;
  uint64_t high = size;
  while (high - low > kHashcacheProbeSpan) {
    const uint64_t middle = low + (high - low) / 2;
    bool readable = true;
    TW_TRY_ASSIGN(auto opening, opening_after(in, middle, high, &readable));
    if (!readable) return Answer();
    if (!opening) {
      high = middle;
      continue;
    }
    const int order = std::string_view(opening->key).compare(key);
    if (order == 0) return entry_at(in, opening->at, head.size());
    if (order < 0) {
      low = opening->at + 1;
    } else {
      // No entry opens between the middle and this one.
      high = middle;
    }
  }
  // What is left is read whole: the entry's opening begins before `high`.
  std::string text;
  const uint64_t end = std::min<uint64_t>(size, high + head.size() - 1);
  while (low + text.size() < end) {
    TW_TRY_ASSIGN(auto n, append_at(in, low + text.size(), end - low - text.size(), text));
    if (n == 0) break;
  }
  const void* at = ::memmem(text.data(), text.size(), head.data(), head.size());
  if (at == nullptr) return Answer();
  return entry_at(in, low + (static_cast<const char*>(at) - text.data()), head.size());
}

}  // namespace tw
