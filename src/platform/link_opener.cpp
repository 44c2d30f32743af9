#include "platform/link_opener.h"

#include "platform/process.h"

namespace tw::platform {

Status open_link(const std::string& link) {
  ChildSpec spec;
  spec.program = "xdg-open";
  spec.args = {link};
  TW_TRY_ASSIGN(auto pid, spawn_detached(spec, DetachedStreams::null));
  // xdg-open may wait for the browser it starts: never wait for it here.
  reap_in_background(pid);
  return ok();
}

}  // namespace tw::platform
