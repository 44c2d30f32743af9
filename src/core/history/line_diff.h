// Line differences of two texts: Myers by lines, a line including its
// terminator, with a cost cap so that pathological inputs still finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/myers_diff.h"

namespace tw {

struct LineDiffStats {
  uint64_t added = 0;
  uint64_t removed = 0;
};

// Lines added and removed from `old_text` to `new_text`; both are decoded as
// UTF-8 first, invalid sequences replaced.
LineDiffStats line_diff_stats(std::string_view old_text, std::string_view new_text);

// One side of a diff: its text, decoded, cut into lines (each keeps its
// "\n"; a last line may lack one).
struct DiffSide {
  std::string_view text;                 // the caller's bytes when valid UTF-8
  std::unique_ptr<std::string> decoded;  // the repaired copy `text` views otherwise
  std::vector<size_t> starts;            // where each line starts, then the end

  size_t count() const { return starts.size() - 1; }
  std::string_view line(size_t i) const {
    return text.substr(starts[i], starts[i + 1] - starts[i]);
  }
};

// The lines an edit script removes from the old side and adds from the new.
// The sides view the caller's texts when valid: keep those alive meanwhile.
struct LineScript {
  DiffSide old_side;
  DiffSide new_side;
  std::vector<uint8_t> removed;  // one flag per old line
  std::vector<uint8_t> added;    // one flag per new line
};

// The line edit script from `old_text` to `new_text`, placed where `diff`
// places it; both are decoded as UTF-8 first, invalid sequences replaced.
LineScript diff_lines(std::string_view old_text, std::string_view new_text,
                      const MyersLimits& limits = {});

// The unified diff with 3 lines of context, "--- old_label" and
// "+++ new_label" first, byte for byte what `diff -u --label OLD --label NEW`
// prints; empty when the texts do not differ. Both texts are decoded as
// UTF-8 first, invalid sequences replaced.
std::string unified_diff(std::string_view old_text, std::string_view new_text,
                         std::string_view old_label, std::string_view new_label);

}  // namespace tw
