// SHA-256 of a stream, computed on a thread of its own so that hashing a
// large download overlaps with receiving it instead of adding to it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/sha256.h"

namespace tw::gui::update {

class HashWorker {
 public:
  HashWorker();
  // Stops the thread; a hash never finished is dropped.
  ~HashWorker();
  HashWorker(const HashWorker&) = delete;
  HashWorker& operator=(const HashWorker&) = delete;

  // Queues a copy of `bytes`; waits while a few MiB are queued already, so
  // memory stays bounded when the hashing falls behind.
  void update(std::string_view bytes);
  // The digest of everything queued, as 64 lowercase hexadecimal digits.
  std::string finish_hex();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> queue_;
  std::vector<std::vector<char>> spare_;  // hashed buffers, for reuse
  size_t queued_bytes_ = 0;
  bool ending_ = false;
  bool done_ = false;
  Sha256 hash_;  // the worker's alone until done_
  std::thread thread_;
};

}  // namespace tw::gui::update
