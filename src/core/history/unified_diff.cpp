// The unified format exactly as `diff -u` prints it.
#include <string>
#include <vector>

#include "core/history/line_diff.h"

namespace tw {
namespace {

constexpr size_t kContext = 3;

// One place where old lines [a0, a1) give way to new lines [b0, b1).
struct Change {
  size_t a0, a1, b0, b1;
};

std::vector<Change> changes_of(const LineScript& s) {
  std::vector<Change> out;
  const size_t n = s.old_side.count(), m = s.new_side.count();
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if ((i < n && s.removed[i]) || (j < m && s.added[j]) || i == n || j == m) {
      Change c{i, i, j, j};
      while (c.a1 < n && s.removed[c.a1]) ++c.a1;
      while (c.b1 < m && s.added[c.b1]) ++c.b1;
      // A script that leaves one side over (never from diff_lines) still
      // renders: the rest counts as changed.
      if (c.a1 == c.a0 && c.b1 == c.b0) c.a1 = n, c.b1 = m;
      out.push_back(c);
      i = c.a1, j = c.b1;
    } else {
      ++i, ++j;
    }
  }
  return out;
}

// "start,length", with the length left out when it is 1; an empty range
// names the line before it.
void append_range(std::string& out, size_t start, size_t length) {
  if (length == 0) {
    out += std::to_string(start) + ",0";
  } else if (length == 1) {
    out += std::to_string(start + 1);
  } else {
    out += std::to_string(start + 1) + "," + std::to_string(length);
  }
}

void append_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(std::string_view old_text, std::string_view new_text,
                         std::string_view old_label, std::string_view new_label) {
  const LineScript s = diff_lines(old_text, new_text);
  const std::vector<Change> changes = changes_of(s);
  if (changes.empty()) return {};
  const size_t n = s.old_side.count();

  // Enough for any output (each line is printed once at most, with one mark
  // byte); pages past what is written are never touched.
  std::string out;
  out.reserve(s.old_side.text.size() + s.new_side.text.size() + s.old_side.count() +
              s.new_side.count() + changes.size() * 64 + old_label.size() + new_label.size() + 128);
  out.append("--- ").append(old_label).append("\n");
  out.append("+++ ").append(new_label).append("\n");
  for (size_t first = 0; first < changes.size();) {
    // Changes whose contexts overlap or touch share a hunk.
    size_t last = first;
    while (last + 1 < changes.size() && changes[last + 1].a0 - changes[last].a1 <= 2 * kContext) {
      ++last;
    }
    const Change& c0 = changes[first];
    const Change& c1 = changes[last];
    const size_t before = std::min(kContext, c0.a0);
    const size_t after = std::min(kContext, n - c1.a1);
    const size_t a_start = c0.a0 - before, b_start = c0.b0 - before;
    const size_t a_end = c1.a1 + after, b_end = c1.b1 + after;

    out += "@@ -";
    append_range(out, a_start, a_end - a_start);
    out += " +";
    append_range(out, b_start, b_end - b_start);
    out += " @@\n";
    size_t i = a_start;
    for (size_t k = first; k <= last; ++k) {
      const Change& c = changes[k];
      for (; i < c.a0; ++i) append_line(out, ' ', s.old_side.line(i));
      for (; i < c.a1; ++i) append_line(out, '-', s.old_side.line(i));
      for (size_t j = c.b0; j < c.b1; ++j) append_line(out, '+', s.new_side.line(j));
    }
    for (; i < a_end; ++i) append_line(out, ' ', s.old_side.line(i));
    first = last + 1;
  }
  return out;
}

}  // namespace tw
