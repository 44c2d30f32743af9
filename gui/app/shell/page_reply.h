// A command's reply as the page receives it: the JSON text {"ok": value} or
// {"err": error value}, which the page parses, or for a whole document the
// object {ok: text} itself, built by the script engine directly, so that the
// text never passes through JSON (where a control character grows sixfold).
// Both give the page the same value.
#pragma once

#include <jsc/jsc.h>

#include <string>
#include <string_view>

#include "app/dispatch/dispatcher.h"

namespace tw::gui {

// {"ok":VALUE} or {"err":VALUE} for the JSON text VALUE, in one allocation.
std::string reply_envelope(bool ok, std::string_view value_json);

// UTF-8 `text` as a string value of `context`; the caller owns it.
JSCValue* page_string(JSCContext* context, std::string_view text);

// The reply as a value of `context`, on the context's thread; the caller
// owns it.
JSCValue* page_reply_value(JSCContext* context, const CallReply& reply);

}  // namespace tw::gui
