/*
 * Hands work to the thread of GLib's default main context: the callable moves to the heap, runs
 * once (the source then removes itself) and is deleted by the destroy notifier.
 */
#include "app/shell/main_thread.h"

#include <glib.h>

namespace tw::gui {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void post_to_main(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(work)), drop);
}

}  // namespace tw::gui
