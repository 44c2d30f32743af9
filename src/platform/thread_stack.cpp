/*
 * Runs a callable on a new pthread with a chosen stack size and waits for it; the codes pthread
 * returns become the errors.
 */
#include "platform/thread_stack.h"

#include <pthread.h>

namespace tw::platform {
namespace {

void* thread_entry(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return Error::from_errno(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) {
    // Joining below keeps body alive for the whole run; the const_cast only fits the void*
    // argument, and thread_entry casts it back to const.
    rc = pthread_create(&thread, &attr, thread_entry, const_cast<std::function<void()>*>(&body));
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error::from_errno(rc);
  if (int joined = pthread_join(thread, nullptr); joined != 0) return Error::from_errno(joined);
  return ok();
}

}  // namespace tw::platform
