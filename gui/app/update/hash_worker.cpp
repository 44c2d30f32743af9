#include "app/update/hash_worker.h"

#include <algorithm>

namespace tw::gui::update {
namespace {

// One hand-over per block keeps the two threads from waking each other for
// every small piece of the network; a block about the size of a core's cache
// is still warm when the worker hashes it.
constexpr size_t kBlockBytes = 256 << 10;
// Blocks queued before the caller waits: enough to ride out a pause of the
// worker, small beside any installer.
constexpr size_t kMaxQueuedBlocks = 32;

}  // namespace

HashWorker::HashWorker() : thread_([this] { work(); }) {
  filling_.reserve(kBlockBytes);
}

HashWorker::~HashWorker() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void HashWorker::update(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kBlockBytes - filling_.size());
    filling_.insert(filling_.end(), bytes.begin(), bytes.begin() + take);
    bytes.remove_prefix(take);
    if (filling_.size() == kBlockBytes) hand_over();
  }
}

void HashWorker::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kMaxQueuedBlocks; });
  queue_.push_back(std::move(filling_));
  // Blocks go round: a fresh one each time would cost its pages being
  // mapped and zeroed again.
  if (spare_.empty()) {
    filling_ = Block();
    filling_.reserve(kBlockBytes);
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

std::string HashWorker::finish_hex() {
  if (!filling_.empty()) hand_over();
  std::unique_lock lock(mutex_);
  ending_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return done_; });
  return hash_.finish_hex();
}

void HashWorker::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return !queue_.empty() || ending_; });
    if (queue_.empty()) break;
    Block block = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    hash_.update(std::string_view(block.data(), block.size()));
    block.clear();
    lock.lock();
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
  done_ = true;
  changed_.notify_all();
}

}  // namespace tw::gui::update
