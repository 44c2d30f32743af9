/*
 * Builds the page's failure value: a core error becomes a keyless message, and any payload becomes
 * a two-field JSON object.
 */
#include "app/command/err_payload.h"

namespace tw::gui {

ErrPayload core_failure(const Error& error) {
  return ErrPayload{error.render(), std::nullopt};
}

ordered_json err_payload_json(const ErrPayload& payload) {
  ordered_json j = ordered_json::object();
  j["key"] = payload.key ? ordered_json(std::string(*payload.key)) : ordered_json(nullptr);
  j["msg"] = payload.msg;
  return j;
}

}  // namespace tw::gui
