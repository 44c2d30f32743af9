// A whole document as a JSON string, for whoever needs a text reply as JSON
// (the window itself hands texts to the page without JSON): its bytes decoded
// as UTF-8 (one U+FFFD per invalid sequence) and escaped once, straight into
// a buffer of exactly that size. One of control bytes grows sixfold when
// escaped ("\u0000"): every extra copy or regrowth would cost that again.
#pragma once

#include <string>
#include <string_view>

namespace tw::gui {

// `bytes` as a quoted JSON string. For valid UTF-8 it is exactly what any
// JSON writer gives (JSON's own escapes, nothing else).
std::string document_json(std::string_view bytes);

}  // namespace tw::gui
