/*
 * Splits a check-in comment at its first line break into the bracketed source, the first line's
 * text and, when anything non-blank follows, a trimmed note.
 */
#include "core/fossil/checkin_comment.h"

#include "base/unicode_text.h"

namespace tw {

CommentParts split_comment(std::string_view comment) {
  const size_t nl = comment.find('\n');
  const std::string_view first = comment.substr(0, nl);
  const std::string_view rest =
      nl == std::string_view::npos ? std::string_view{} : comment.substr(nl + 1);
  CommentParts parts;
  // E.g. "[web] a.md \n x" gives source "web", text "a.md", note "x"; "[web a.md" has no "]" and
  // stays whole as the text.
  const size_t close = first.starts_with('[') ? first.find(']') : std::string_view::npos;
  if (close != std::string_view::npos) {
    parts.source = first.substr(1, close - 1);
    parts.text = trim_white_space(first.substr(close + 1));
  } else {
    // Comments written by hand or by other tools are shown as they are.
    parts.text = first;
  }
  const std::string_view note = trim_white_space(rest);
  if (!note.empty()) parts.note = std::string(note);
  return parts;
}

}  // namespace tw
