#include "core/history/line_diff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "base/utf8.h"

namespace tw {
namespace {

// Identical lines kept on each side of the differing middle, as `diff` keeps
// them: runs of changes may slide that far into the common ends, and the
// lines counted as having a partner are those of this window.
constexpr size_t kHorizon = 3;

bool is_ascii(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

void load_side(DiffSide& side, std::string_view bytes) {
  side.text = bytes;
  // Large texts are mostly ASCII; only others pay for decoding, and a copy
  // is kept only when decoding changed something.
  if (!is_ascii(bytes)) {
    std::string text = lossy_utf8(bytes);
    if (text != bytes) {
      side.decoded = std::make_unique<std::string>(std::move(text));
      side.text = *side.decoded;
    }
  }
  const std::string_view text = side.text;
  // Counted first: growing a vector of millions of entries costs more than
  // a second pass over the bytes.
  side.starts.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 2);
  side.starts.push_back(0);
  size_t pos = 0;
  while (pos < text.size()) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    pos = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    side.starts.push_back(pos);
  }
}

// Numbers the distinct lines of one side so that the other side's lines can
// be looked up: hashes first, bytes to confirm. Open addressing sized for
// the worst case up front (at most two thirds full) and zeroed lazily by
// calloc, so a text of few distinct lines touches few pages; a slot holds
// the top half of the hash and the number + 1 (0: free), so that most
// probes that miss read nothing else.
class LineNumbering {
 public:
  // Numbers for lines [first, first + lines) of `side`.
  LineNumbering(const DiffSide& side, size_t first, size_t lines)
      : side_(side),
        first_(first),
        size_(std::max<size_t>(16, lines + lines / 2)),
        slots_(static_cast<uint64_t*>(std::calloc(size_, sizeof(uint64_t))), &std::free) {}

  bool ok() const { return slots_ != nullptr; }

  // Numbers lines [from, from + out.size()) of `side` into `out`. With `add`
  // (`side` being the table's own) a new text gets the next number, else
  // kUniqueElement. Hashes run a few lines ahead so that the table's cache
  // misses overlap instead of queueing.
  void number(const DiffSide& side, size_t from, std::span<uint32_t> out, bool add) {
    constexpr size_t kAhead = 16;
    uint64_t ahead[kAhead];
    const auto hash_at = [&](size_t k) {
      const uint64_t h = std::hash<std::string_view>{}(side.line(from + k));
      __builtin_prefetch(&slots_[home(h)]);
      return h;
    };
    for (size_t k = 0; k < std::min(kAhead, out.size()); ++k) ahead[k] = hash_at(k);
    for (size_t k = 0; k < out.size(); ++k) {
      const uint64_t h = ahead[k % kAhead];
      if (k + kAhead < out.size()) ahead[k % kAhead] = hash_at(k + kAhead);
      const std::string_view line = side.line(from + k);
      uint64_t& slot = probe(line, h);
      if (slot == 0 && add) {
        slot = (h & kTagMask) | (firsts_.size() + 1);
        firsts_.push_back(static_cast<uint32_t>(from + k - first_));
      }
      out[k] = slot == 0 ? kUniqueElement : static_cast<uint32_t>(slot - 1);
    }
  }

 private:
  static constexpr uint64_t kTagMask = ~uint64_t{0} << 32;

  // The first slot to try: the low half of the hash scaled to the table.
  size_t home(uint64_t h) const { return static_cast<size_t>((h & 0xFFFFFFFFu) * size_ >> 32); }

  // The slot holding `line`, or the free slot where it belongs.
  uint64_t& probe(std::string_view line, uint64_t h) const {
    const uint64_t tag = h & kTagMask;
    for (size_t s = home(h);; s = s + 1 == size_ ? 0 : s + 1) {
      const uint64_t slot = slots_[s];
      if (slot == 0) return slots_[s];
      if ((slot & kTagMask) == tag &&
          side_.line(first_ + firsts_[(slot & ~kTagMask) - 1]) == line) {
        return slots_[s];
      }
    }
  }

  const DiffSide& side_;
  size_t first_;
  size_t size_;
  std::unique_ptr<uint64_t[], decltype(&std::free)> slots_;
  std::vector<uint32_t> firsts_;  // the first line of each number, from `first_`
};

}  // namespace

LineScript diff_lines(std::string_view old_text, std::string_view new_text,
                      const MyersLimits& limits) {
  LineScript s;
  load_side(s.old_side, old_text);
  load_side(s.new_side, new_text);
  const DiffSide& o = s.old_side;
  const DiffSide& w = s.new_side;
  const size_t n = o.count(), m = w.count();
  s.removed.assign(n, 0);
  s.added.assign(m, 0);

  size_t prefix = 0;
  while (prefix < n && prefix < m && o.line(prefix) == w.line(prefix)) ++prefix;
  if (prefix == n && prefix == m) return s;
  size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix &&
         o.line(n - 1 - suffix) == w.line(m - 1 - suffix)) {
    ++suffix;
  }
  const size_t lo = prefix - std::min(prefix, kHorizon);
  const size_t old_hi = n - suffix + std::min(suffix, kHorizon);
  const size_t new_hi = m - suffix + std::min(suffix, kHorizon);

  // New lines get numbers; old lines take the number of an equal new line,
  // or none when there is no such line. Past 2^29 lines a side is marked
  // wholesale anyway (32-bit arithmetic), as it is when the table cannot be
  // had.
  constexpr size_t kMaxLines = size_t{1} << 29;
  std::vector<uint32_t> a(old_hi - lo, kUniqueElement), b(new_hi - lo, kUniqueElement);
  if (a.size() < kMaxLines && b.size() < kMaxLines) {
    LineNumbering numbering(w, lo, b.size());
    if (numbering.ok()) {
      numbering.number(w, lo, b, true);
      numbering.number(o, lo, a, false);
    }
  }
  diff_sequences(std::move(a), std::move(b), std::span(s.removed).subspan(lo, old_hi - lo),
                 std::span(s.added).subspan(lo, new_hi - lo), limits);
  return s;
}

LineDiffStats line_diff_stats(std::string_view old_text, std::string_view new_text) {
  const LineScript s = diff_lines(old_text, new_text);
  LineDiffStats stats;
  stats.removed = static_cast<uint64_t>(std::count(s.removed.begin(), s.removed.end(), 1));
  stats.added = static_cast<uint64_t>(std::count(s.added.begin(), s.added.end(), 1));
  return stats;
}

}  // namespace tw
