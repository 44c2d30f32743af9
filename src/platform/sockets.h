// Network sockets opened for a library that would otherwise open them
// without close-on-exec, so that no child we start (Fossil, the installer, a
// new web process) inherits a connection.
#pragma once

namespace tw::platform {

// A socket of `family`, `type` and `protocol`, closed on exec; -1 when it
// cannot be opened (errno says why).
int open_socket(int family, int type, int protocol);

}  // namespace tw::platform
