/*
 * A pool of worker threads that grows on demand, fed from one queue guarded by `mutex_`: `submit`
 * adds tasks and may start workers, `work` takes them, and the destructor stops and joins.
 */
#include "app/dispatch/task_runner.h"

#include <utility>

namespace tw::gui {

// Zero would allow no worker, so queued tasks would never run; it becomes one.
TaskRunner::TaskRunner(size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

TaskRunner::~TaskRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TaskRunner::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Idle workers may already be claimed by earlier queued tasks.
    if (idle_ < queue_.size() && workers_.size() < max_workers_) {
      // The new thread finds the task on its first wait, so no notify is needed.
      workers_.emplace_back([this] { work(); });
      return;
    }
  }
  wake_.notify_one();
}

void TaskRunner::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    // `idle_` counts only threads blocked here; `submit` compares it with the queue length.
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // An empty queue after waking means stopping, so every queued task has run before the
    // destructor's joins return.
    if (queue_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while the task runs, so other threads can submit and take tasks.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace tw::gui
