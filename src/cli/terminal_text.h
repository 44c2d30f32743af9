// Names and notes made safe to print on a terminal. A file name, a note or a
// version name may hold control characters (ESC, BEL, CR, ...) that a
// terminal would obey: `evil\e[2J.md` would clear the screen. Every such byte
// is shown as "\xNN" instead, at the point where the text is printed, so the
// data itself stays as it is.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw::cli {

// Whether a line feed passes as a line break (notes and error texts, which
// may span lines) or is escaped like any other control (names, which never do).
enum class LineFeeds { escape, keep };

// `text` with every C0 control, DEL, C1 control (U+0080-U+009F) and every byte
// that is not part of well-formed UTF-8 written as "\xNN", one per byte. All
// other text, Chinese and emoji included, is unchanged, backslashes too, but
// for one that starts "\x" in the text: it is written "\x5c", so that every
// "\xNN" on screen stands for exactly one byte.
std::string terminal_text(std::string_view text, LineFeeds line_feeds = LineFeeds::escape);

// The same for whole lines of a report: line feeds stay line breaks.
inline std::string terminal_lines(std::string_view text) {
  return terminal_text(text, LineFeeds::keep);
}

// Runs `work` with a stream of its own and then prints what it wrote to `out`
// through terminal_lines: for reports that the core writes itself.
template <class Work>
Status print_escaped(std::ostream& out, Work&& work) {
  std::ostringstream report;
  Status status = work(report);
  out << terminal_lines(report.str());
  return status;
}

}  // namespace tw::cli
