/*
 * Opens sockets close-on-exec by adding SOCK_CLOEXEC to the requested type.
 */
#include "platform/sockets.h"

#include <sys/socket.h>

namespace tw::platform {

int open_socket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

}  // namespace tw::platform
