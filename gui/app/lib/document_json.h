// A whole document as the JSON string the page receives: its bytes decoded as
// UTF-8 (one U+FFFD per invalid sequence) and escaped once, straight into a
// buffer of exactly the reply's size. A document is the largest reply there
// is, and one of control bytes grows sixfold when escaped ("\u0000"): every
// extra copy or regrowth of that text would cost its whole size again.
#pragma once

#include <string>
#include <string_view>

namespace tw::gui {

// `bytes` as a quoted JSON string. For valid UTF-8 it is exactly what any
// JSON writer gives (JSON's own escapes, nothing else).
std::string document_json(std::string_view bytes);

}  // namespace tw::gui
