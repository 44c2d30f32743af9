#include "platform/link_opener.h"

#include "platform/process.h"

namespace tw::platform {

Status open_link(const std::string& link) {
  ChildSpec spec;
  spec.program = "xdg-open";
  spec.args = {link};
  auto pid = spawn_detached(spec, DetachedStreams::null);
  if (!pid) return std::move(pid).error();
  // xdg-open may wait for the browser it starts: never wait for it here.
  reap_in_background(*pid);
  return ok();
}

}  // namespace tw::platform
