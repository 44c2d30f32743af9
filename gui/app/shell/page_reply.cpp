#include "app/shell/page_reply.h"

namespace tw::gui {

std::string reply_envelope(bool ok, std::string_view value_json) {
  const std::string_view head = ok ? "{\"ok\":" : "{\"err\":";
  std::string out;
  out.reserve(head.size() + value_json.size() + 1);
  out.append(head).append(value_json).push_back('}');
  return out;
}

JSCValue* page_string(JSCContext* context, std::string_view text) {
  // Read in place: the engine makes its own string of it. Given with its
  // length, a NUL character is text like any other.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

JSCValue* page_reply_value(JSCContext* context, const CallReply& reply) {
  if (!reply.text) return page_string(context, reply_envelope(reply.ok, reply.json));
  JSCValue* text = page_string(context, *reply.text);
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(object, reply.ok ? "ok" : "err", text);
  g_object_unref(text);
  return object;
}

}  // namespace tw::gui
