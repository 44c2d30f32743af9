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

#include "core/support/sha256.h"

namespace tw::gui::update {

class HashWorker {
 public:
  HashWorker();
  // Stops the thread; a hash never finished is dropped.
  ~HashWorker();
  HashWorker(const HashWorker&) = delete;
  HashWorker& operator=(const HashWorker&) = delete;

  // Takes a copy of `bytes`. Pieces are gathered into blocks, and the
  // caller waits while a few blocks are queued already, so that memory stays
  // bounded when the hashing falls behind.
  void update(std::string_view bytes);
  // The digest of everything given, as 64 lowercase hexadecimal digits.
  std::string finish_hex();

 private:
  using Block = std::vector<char>;
  // Hands the block being filled to the worker and takes an empty one.
  void hand_over();
  void work();

  Block filling_;  // the caller's alone
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queue_;
  std::vector<Block> spare_;  // hashed blocks, for reuse
  bool ending_ = false;
  bool done_ = false;
  Sha256 hash_;  // the worker's alone until done_
  std::thread thread_;
};

}  // namespace tw::gui::update
