// The check-in comment every version carries: "[source] key", optionally
// followed by a line break and a note, and its split back into parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

struct CommentParts {
  std::string source;               // between the leading "[" and the first "]"; may be empty
  std::string text;                 // the rest of the first line
  std::optional<std::string> note;  // everything after the first line, trimmed
};

// Splits `comment` into its source, the text of its first line and the note;
// a first line without "[...]" is the text unchanged, with an empty source.
CommentParts split_comment(std::string_view comment);

}  // namespace tw
