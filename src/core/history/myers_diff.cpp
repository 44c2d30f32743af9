#include "core/history/myers_diff.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <memory>
#include <unordered_map>

namespace tw {
namespace {

// A rectangle of the edit graph still to be solved; `minimal` says a cheap
// path is known to exist, so the cost cap need not apply.
struct Part {
  int32_t xoff, xlim, yoff, ylim;
  bool minimal;
};

// Where a part is cut in two, and which halves may skip the cost cap.
struct Split {
  int32_t x, y;
  bool lo_minimal, hi_minimal;
};

// Myers' linear-space search ("An O(ND) Difference Algorithm and Its
// Variations", section 4b) on two sequences, marking the deleted elements of
// `x` and the inserted elements of `y`.
class MiddleSnakeSearch {
 public:
  MiddleSnakeSearch(std::span<const uint32_t> x, std::span<const uint32_t> y,
                    const MyersLimits& limits, uint64_t budget)
      : xv_(x.data()),
        yv_(y.data()),
        n_(static_cast<int32_t>(x.size())),
        m_(static_cast<int32_t>(y.size())),
        budget_(budget),
        spent_cap_(std::max<int64_t>(1, limits.spent_cap)) {
    // Diagonals run from -m-1 to n+1, the outer two holding sentinels.
    // Left uninitialised: a capped search touches only the pages near its
    // diagonals, and every cell is written before it is read.
    const size_t diagonals = x.size() + y.size() + 3;
    fbuf_.reset(new int32_t[diagonals]);
    bbuf_.reset(new int32_t[diagonals]);
    fd_ = fbuf_.get() + m_ + 1;
    bd_ = bbuf_.get() + m_ + 1;
    // About the square root of the input, as a power of two: enough for any
    // ordinary edit, small enough that unrelated inputs end quickly.
    const int64_t root = int64_t{1} << ((std::bit_width(diagonals) + 1) / 2);
    cap_ = std::max(root, limits.min_cap);
  }

  void run(std::span<uint8_t> x_changed, std::span<uint8_t> y_changed) {
    // Explicit stack: capped searches cut one sliver at a time, far too many
    // levels for recursion.
    std::vector<Part> todo{{0, n_, 0, m_, false}};
    while (!todo.empty()) {
      Part p = todo.back();
      todo.pop_back();
      const int64_t width = int64_t{p.xlim} - p.xoff;
      while (p.xoff < p.xlim && p.yoff < p.ylim && xv_[p.xoff] == yv_[p.yoff]) ++p.xoff, ++p.yoff;
      while (p.xlim > p.xoff && p.ylim > p.yoff && xv_[p.xlim - 1] == yv_[p.ylim - 1]) {
        --p.xlim, --p.ylim;
      }
      work_ += static_cast<uint64_t>(width - (p.xlim - p.xoff)) + 1;
      if (p.xoff == p.xlim) {
        std::fill(y_changed.begin() + p.yoff, y_changed.begin() + p.ylim, 1);
        continue;
      }
      if (p.yoff == p.ylim) {
        std::fill(x_changed.begin() + p.xoff, x_changed.begin() + p.xlim, 1);
        continue;
      }
      Split s = split(p);
      // Any point inside the rectangle other than its corners yields a valid
      // script; guard against a cut that would not shrink the part.
      s.x = std::clamp(s.x, p.xoff, p.xlim);
      s.y = std::clamp(s.y, p.yoff, p.ylim);
      if ((s.x == p.xoff && s.y == p.yoff) || (s.x == p.xlim && s.y == p.ylim)) {
        std::fill(x_changed.begin() + p.xoff, x_changed.begin() + p.xlim, 1);
        std::fill(y_changed.begin() + p.yoff, y_changed.begin() + p.ylim, 1);
        continue;
      }
      const Part lo{p.xoff, s.x, p.yoff, s.y, s.lo_minimal};
      const Part hi{s.x, p.xlim, s.y, p.ylim, s.hi_minimal};
      // The smaller half on top keeps the stack logarithmic.
      const int64_t lo_size = int64_t{s.x} - p.xoff + s.y - p.yoff;
      const int64_t hi_size = int64_t{p.xlim} - s.x + p.ylim - s.y;
      if (lo_size > hi_size) {
        todo.push_back(lo);
        todo.push_back(hi);
      } else {
        todo.push_back(hi);
        todo.push_back(lo);
      }
    }
  }

 private:
  // The middle snake of a part whose ends differ, searched from both corners
  // at once; past the cap, the furthest-reaching diagonal instead.
  Split split(const Part& p) {
    const int32_t xoff = p.xoff, xlim = p.xlim, yoff = p.yoff, ylim = p.ylim;
    const int32_t dmin = xoff - ylim, dmax = xlim - yoff;
    const int32_t fmid = xoff - yoff, bmid = xlim - ylim;
    int32_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = ((fmid - bmid) & 1) != 0;
    fd_[fmid] = xoff;
    bd_[bmid] = xlim;
    for (int64_t cost = 1;; ++cost) {
      uint64_t steps = 0;
      // Forward: widen the band of diagonals by one each side where the
      // rectangle allows, else narrow it to keep the parity.
      if (fmin > dmin) {
        fd_[--fmin - 1] = -1;
      } else {
        ++fmin;
      }
      if (fmax < dmax) {
        fd_[++fmax + 1] = -1;
      } else {
        --fmax;
      }
      for (int32_t d = fmax; d >= fmin; d -= 2) {
        const int32_t lo = fd_[d - 1], hi = fd_[d + 1];
        int32_t x = lo >= hi ? lo + 1 : hi;
        const int32_t x0 = x;
        int32_t y = x - d;
        while (x < xlim && y < ylim && xv_[x] == yv_[y]) ++x, ++y;
        steps += 1 + static_cast<uint64_t>(x - x0);
        fd_[d] = x;
        if (odd && bmin <= d && d <= bmax && bd_[d] <= x) return {x, y, true, true};
      }
      // Backward, the mirror image from the far corner.
      if (bmin > dmin) {
        bd_[--bmin - 1] = INT32_MAX;
      } else {
        ++bmin;
      }
      if (bmax < dmax) {
        bd_[++bmax + 1] = INT32_MAX;
      } else {
        --bmax;
      }
      for (int32_t d = bmax; d >= bmin; d -= 2) {
        const int32_t lo = bd_[d - 1], hi = bd_[d + 1];
        int32_t x = lo < hi ? lo : hi - 1;
        const int32_t x0 = x;
        int32_t y = x - d;
        while (x > xoff && y > yoff && xv_[x - 1] == yv_[y - 1]) --x, --y;
        steps += 1 + static_cast<uint64_t>(x0 - x);
        bd_[d] = x;
        if (!odd && fmin <= d && d <= fmax && x <= fd_[d]) return {x, y, true, true};
      }
      work_ += steps;
      if (work_ > budget_) spent_ = true;
      if (p.minimal && !spent_) continue;
      if (cost < (spent_ ? spent_cap_ : cap_)) continue;
      return furthest(p, fmin, fmax, bmin, bmax);
    }
  }

  // The point of greatest progress from either corner; the half on the
  // searched side has a known cheap path, the other half is searched afresh.
  Split furthest(const Part& p, int32_t fmin, int32_t fmax, int32_t bmin, int32_t bmax) const {
    int64_t fbest = -1;
    int32_t fx = p.xoff;
    for (int32_t d = fmax; d >= fmin; d -= 2) {
      int32_t x = std::min(fd_[d], p.xlim);
      int32_t y = x - d;
      if (y > p.ylim) x = p.ylim + d, y = p.ylim;
      if (int64_t{x} + y > fbest) fbest = int64_t{x} + y, fx = x;
    }
    int64_t bbest = INT64_MAX;
    int32_t bx = p.xlim;
    for (int32_t d = bmax; d >= bmin; d -= 2) {
      int32_t x = std::max(bd_[d], p.xoff);
      int32_t y = x - d;
      if (y < p.yoff) x = p.yoff + d, y = p.yoff;
      if (int64_t{x} + y < bbest) bbest = int64_t{x} + y, bx = x;
    }
    const int64_t forward_gain = fbest - (int64_t{p.xoff} + p.yoff);
    const int64_t backward_gain = (int64_t{p.xlim} + p.ylim) - bbest;
    if (backward_gain < forward_gain) {
      return {fx, static_cast<int32_t>(fbest - fx), true, false};
    }
    return {bx, static_cast<int32_t>(bbest - bx), false, true};
  }

  const uint32_t* xv_;
  const uint32_t* yv_;
  int32_t n_, m_;
  std::unique_ptr<int32_t[]> fbuf_, bbuf_;
  int32_t* fd_;  // furthest x reached forward, by diagonal x - y
  int32_t* bd_;  // least x reached backward, by diagonal x - y
  int64_t cap_ = 0;
  uint64_t work_ = 0;
  uint64_t budget_;
  int64_t spent_cap_;
  bool spent_ = false;
};

// Slides every run of changes of side `f` (flags `fc`) as far down as equal
// elements allow, merging runs it meets, then back up to the lowest place
// where it faces a run of changes of the other side (flags `oc`), so that
// `diff` prints one hunk part where it can. Unchanged elements of both sides
// pair up in order; `j` follows the partner of `f[i]`. This is where GNU
// diff places its runs, and so where its output puts them.
void slide_runs(std::span<const uint32_t> f, std::span<uint8_t> fc, std::span<const uint8_t> oc) {
  const ptrdiff_t n = static_cast<ptrdiff_t>(f.size());
  const ptrdiff_t m = static_cast<ptrdiff_t>(oc.size());
  const auto fch = [&](ptrdiff_t i) { return i >= 0 && i < n && fc[i] != 0; };
  const auto och = [&](ptrdiff_t j) { return j >= 0 && j < m && oc[j] != 0; };
  // Steps `j` to the partner of the unchanged element before the current one.
  const auto partner_up = [&](ptrdiff_t& j) {
    --j;
    while (och(j)) --j;
  };
  ptrdiff_t i = 0, j = 0;
  for (;;) {
    while (i < n && !fc[i]) {
      while (och(j)) ++j;
      ++j, ++i;
    }
    if (i == n) break;
    ptrdiff_t start = i;
    while (fch(i)) ++i;
    while (och(j)) ++j;
    ptrdiff_t length = 0;
    ptrdiff_t facing = n;  // lowest end facing a change; n: none seen
    do {
      length = i - start;
      while (start > 0 && f[start - 1] == f[i - 1]) {
        fc[--start] = 1;
        fc[--i] = 0;
        while (fch(start - 1)) --start;
        partner_up(j);
      }
      facing = och(j - 1) ? i : n;
      while (i < n && f[start] == f[i]) {
        fc[start++] = 0;
        fc[i++] = 1;
        while (fch(i)) ++i;
        ++j;
        while (och(j)) ++j, facing = i;
      }
    } while (length != i - start);
    while (facing < i) {
      fc[--start] = 1;
      fc[--i] = 0;
      partner_up(j);
    }
  }
}

}  // namespace

void diff_sequences(std::vector<uint32_t> a, std::vector<uint32_t> b, std::span<uint8_t> a_changed,
                    std::span<uint8_t> b_changed, const MyersLimits& limits) {
  // Diagonal arithmetic is 32-bit; inputs that large are marked wholesale.
  constexpr size_t kMaxSide = size_t{1} << 29;
  if (a.size() >= kMaxSide || b.size() >= kMaxSide) {
    if (a != b) {
      std::fill(a_changed.begin(), a_changed.end(), 1);
      std::fill(b_changed.begin(), b_changed.end(), 1);
    }
    return;
  }

  // Which numbers occur on each side, after renumbering densely when the
  // caller's numbers are sparse.
  const size_t total = a.size() + b.size();
  uint32_t top = 0;
  for (const std::vector<uint32_t>* side : {&a, &b}) {
    for (uint32_t v : *side) {
      if (v != kUniqueElement) top = std::max(top, v);
    }
  }
  if (top > 2 * total + 1024) {
    std::unordered_map<uint32_t, uint32_t> number;
    for (std::vector<uint32_t>* side : {&a, &b}) {
      for (uint32_t& v : *side) {
        if (v != kUniqueElement) {
          v = number.try_emplace(v, static_cast<uint32_t>(number.size())).first->second;
        }
      }
    }
    top = static_cast<uint32_t>(number.size());
  }
  std::vector<uint8_t> in_a(size_t{top} + 1, 0), in_b(size_t{top} + 1, 0);
  for (uint32_t v : a) {
    if (v != kUniqueElement) in_a[v] = 1;
  }
  for (uint32_t v : b) {
    if (v != kUniqueElement) in_b[v] = 1;
  }

  // Elements with no partner on the other side are changes whatever the
  // search finds; leaving them out shrinks it. The kept ones move to the
  // front of their vector, in order.
  const auto set_aside = [](std::vector<uint32_t>& side, const std::vector<uint8_t>& other,
                            std::span<uint8_t> changed) {
    size_t kept = 0;
    for (size_t i = 0; i < side.size(); ++i) {
      if (side[i] == kUniqueElement || !other[side[i]]) {
        changed[i] = 1;
      } else {
        side[kept++] = side[i];
      }
    }
    return kept;
  };
  const size_t a_kept = set_aside(a, in_b, a_changed);
  const size_t b_kept = set_aside(b, in_a, b_changed);
  in_a = {}, in_b = {};

  const uint64_t budget = limits.budget_fixed + limits.budget_per_line * total;
  if (a_kept == a.size() && b_kept == b.size()) {
    MiddleSnakeSearch(a, b, limits, budget).run(a_changed, b_changed);
  } else {
    std::vector<uint8_t> x_changed(a_kept, 0), y_changed(b_kept, 0);
    MiddleSnakeSearch(std::span(a).first(a_kept), std::span(b).first(b_kept), limits, budget)
        .run(x_changed, y_changed);
    // Back to full length, from the end so that nothing is overwritten
    // before it is read: set-aside elements become kUniqueElement (they are
    // only ever compared with unchanged ones, which they never equal), and
    // the search's marks join the set-aside ones.
    const auto restore = [](std::vector<uint32_t>& side, size_t kept,
                            const std::vector<uint8_t>& searched, std::span<uint8_t> changed) {
      for (size_t i = side.size(); i-- > 0;) {
        if (changed[i]) {
          side[i] = kUniqueElement;
        } else {
          --kept;
          side[i] = side[kept];
          changed[i] = searched[kept];
        }
      }
    };
    restore(a, a_kept, x_changed, a_changed);
    restore(b, b_kept, y_changed, b_changed);
  }

  slide_runs(a, a_changed, b_changed);
  slide_runs(b, b_changed, a_changed);
}

}  // namespace tw
