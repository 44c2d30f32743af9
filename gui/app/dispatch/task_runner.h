// The worker threads on which command calls run. Commands block while the
// core, Fossil or a child process works, so the pool grows while every
// worker is busy (up to a cap) instead of making calls wait for each other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tw::gui {

class TaskRunner {
 public:
  explicit TaskRunner(size_t max_workers = 64);
  // Runs every task already submitted to its end, then joins the workers.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Queues `task` and returns at once; an idle worker takes it, or a new one
  // while fewer than the cap exist. A task must not throw.
  void submit(std::function<void()> task);

 private:
  void work();

  const size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tw::gui
