// Names and notes made safe to print on a terminal. A file name, a note or a
// version name may hold characters that a terminal would obey (ESC, BEL, CR,
// ...) or that reorder what it shows: `evil\e[2J.md` would clear the screen,
// and a right-to-left override makes `invoice<U+202E>gpj.md` read as
// "invoicedm.jpg". Each byte of such a character is shown as "\xNN" instead,
// at the point where the text is printed, so the data itself stays as it is.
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

// `text` with every byte of these written as "\xNN": the C0 controls but TAB,
// DEL, the C1 controls (U+0080-U+009F), the bidirectional embeddings,
// overrides and isolates (U+202A-U+202E, U+2066-U+2069) and every byte that
// is not part of well-formed UTF-8. All other text is unchanged: TAB,
// backslashes, Chinese and emoji. A "\x" on screen is therefore either such
// a byte or the text's own backslash; only the data itself tells them apart.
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
