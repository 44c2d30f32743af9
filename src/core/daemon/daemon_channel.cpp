/*
 * Keeps a mutex-guarded queue in one ChannelState that every sender and the single receiver share
 * through a shared_ptr. Each sender adds itself to a live count when made and leaves it when
 * destroyed. The receiver's wait ends when an item is queued or that count reaches zero. Once the
 * receiver is destroyed, the state is marked so that later sends drop their items.
 */
#include "core/daemon/daemon_channel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tw {

struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<platform::WatchItem> queue;
  // Live senders holding this state; a moved-from sender holds none and is not counted.
  size_t senders = 0;
  bool receiver_alive = true;
};

namespace {

// Long waits are cut short, so that adding the wait to the clock can never
// overflow; the caller simply sees a time-out and asks again.
constexpr std::chrono::nanoseconds kLongestWait = std::chrono::hours(1);

}  // namespace

ChannelSender::ChannelSender(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

ChannelSender::ChannelSender(const ChannelSender& other) : ChannelSender(other.state_) {}

// The count is taken over, not raised: the moved-from sender's state_ becomes null, so its
// destructor returns early.
ChannelSender::ChannelSender(ChannelSender&& other) noexcept : state_(std::move(other.state_)) {}

ChannelSender::~ChannelSender() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // The last sender leaving wakes the receiver, so it reports disconnected at once instead of
  // waiting out its time-out.
  if (--state_->senders == 0) state_->ready.notify_all();
}

void ChannelSender::send(platform::WatchItem item) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return;
  state_->queue.push_back(std::move(item));
  state_->ready.notify_one();
}

ChannelReceiver::ChannelReceiver(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}

ChannelReceiver::~ChannelReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

Received ChannelReceiver::receive(std::chrono::nanoseconds wait) {
  // A negative wait becomes a plain look at the queue; two hours becomes one.
  wait = std::clamp(wait, std::chrono::nanoseconds::zero(), kLongestWait);
  std::unique_lock lock(state_->mutex);
  state_->ready.wait_for(lock, wait,
                         [&] { return !state_->queue.empty() || state_->senders == 0; });
  // Queued items come before a disconnect, so items sent before the last sender went are still
  // delivered.
  if (!state_->queue.empty()) {
    Received r{ReceiveOutcome::item, std::move(state_->queue.front())};
    state_->queue.pop_front();
    return r;
  }
  if (state_->senders == 0) return Received{ReceiveOutcome::disconnected, std::nullopt};
  return Received{ReceiveOutcome::timeout, std::nullopt};
}

std::pair<ChannelSender, ChannelReceiver> make_channel() {
  auto state = std::make_shared<ChannelState>();
  return {ChannelSender(state), ChannelReceiver(state)};
}

}  // namespace tw
