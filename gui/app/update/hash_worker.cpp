#include "app/update/hash_worker.h"

namespace tw::gui::update {
namespace {

// Enough to keep the worker busy across a pause of the sender, small beside
// any installer.
constexpr size_t kMaxQueuedBytes = 8 << 20;

}  // namespace

HashWorker::HashWorker() : thread_([this] { work(); }) {}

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
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_bytes_ < kMaxQueuedBytes; });
  // Buffers go round: a fresh large one per piece would cost its pages
  // being mapped and zeroed each time.
  std::vector<char> piece;
  if (!spare_.empty()) {
    piece = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  piece.assign(bytes.begin(), bytes.end());
  lock.lock();
  queued_bytes_ += piece.size();
  queue_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
}

std::string HashWorker::finish_hex() {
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
    std::vector<char> piece = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    hash_.update(std::string_view(piece.data(), piece.size()));
    lock.lock();
    queued_bytes_ -= piece.size();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
  done_ = true;
  changed_.notify_all();
}

}  // namespace tw::gui::update
