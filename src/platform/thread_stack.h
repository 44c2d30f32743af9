// Running a piece of work on a thread of its own with a stack of a chosen
// size, and waiting for it.
#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

namespace tw::platform {

// Runs `body` on a new thread with a stack of `stack_bytes` and joins it. The
// error is the system's, when the thread cannot be created.
Status run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& body);

}  // namespace tw::platform
