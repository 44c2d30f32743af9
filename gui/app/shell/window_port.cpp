/*
 * Lets worker threads set the window title, send events to the page and ask for the program's
 * exit, while every GTK and WebKit call runs on the main thread. A shared State, captured by each
 * posted task, holds the window, the queued title requests, the closed flag and the exit code
 * under one mutex, so queued tasks still have it after the WindowPort is gone. set_title blocks on
 * a promise that either apply_titles or close fulfils. emit and exit only post work and return at
 * once.
 */
#include "app/shell/window_port.h"

#include <future>
#include <mutex>
#include <vector>

#include "app/shell/main_thread.h"
#include "core/support/json_file.h"

namespace tw::gui {
namespace {

constexpr const char* kWindowGone = "窗口已关闭";

// A title waiting for the main thread, shared by the State queue and the caller waiting on done.
struct TitleRequest {
  std::string title;
  std::promise<Status> done;
};

}  // namespace

struct WindowPort::State {
  std::mutex mutex;
  bool closed = false;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<std::shared_ptr<TitleRequest>> titles;
  std::optional<int> exit_code;

  // Main thread.
  void apply_titles() {
    // The whole queue is taken under the lock and the titles are set outside it, so GTK calls
    // never run with the mutex held.
    std::vector<std::shared_ptr<TitleRequest>> pending;
    {
      std::lock_guard lock(mutex);
      pending.swap(titles);
      // If close() ran first, every request taken here fails instead of touching a window that is
      // gone.
      if (closed) {
        for (auto& r : pending) r->done.set_value(Error(kWindowGone));
        return;
      }
    }
    for (auto& r : pending) {
      gtk_window_set_title(window, r->title.c_str());
      r->done.set_value(ok());
    }
  }
};

WindowPort::WindowPort(GtkWindow* window, WebKitWebView* view) : state_(std::make_shared<State>()) {
  state_->window = window;
  state_->view = view;
}

Status WindowPort::set_title(const std::string& title) {
  auto request = std::make_shared<TitleRequest>();
  request->title = title;
  std::future<Status> done = request->done.get_future();
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return Error(kWindowGone);
    state_->titles.push_back(request);
  }
  // On the main thread, posting and then waiting would block the very loop that must run the task,
  // so the queue is applied directly.
  if (g_main_context_is_owner(nullptr)) {
    state_->apply_titles();
  } else {
    post_to_main([state = state_] { state->apply_titles(); });
  }
  // Returns only after apply_titles or close has set the promise.
  return done.get();
}

void WindowPort::emit(const std::string& name, const std::string& payload) {
  // The payload is JSON text, and so a script expression as it is.
  std::string script = "window.__tarnwickEvent && window.__tarnwickEvent(" + json_quote(name) +
                       ", " + (payload.empty() ? std::string("null") : payload) + ")";
  post_to_main([state = state_, script = std::move(script)] {
    {
      std::lock_guard lock(state->mutex);
      // The check runs again on the main thread, because the window may close between posting and
      // running.
      if (state->closed) return;
    }
    webkit_web_view_evaluate_javascript(state->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

void WindowPort::exit(int code) {
  post_to_main([state = state_, code] {
    bool was_closed;
    {
      std::lock_guard lock(state->mutex);
      // The code is stored even when the window is already closed, so exit_code still reports it.
      state->exit_code = code;
      was_closed = state->closed;
    }
    if (!was_closed) gtk_window_close(state->window);
  });
}

void WindowPort::close() {
  std::vector<std::shared_ptr<TitleRequest>> pending;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    pending.swap(state_->titles);
  }
  // Promises are fulfilled outside the lock, waking the waiting callers with an error.
  for (auto& r : pending) r->done.set_value(Error(kWindowGone));
}

std::optional<int> WindowPort::exit_code() const {
  std::lock_guard lock(state_->mutex);
  return state_->exit_code;
}

}  // namespace tw::gui
