// The unbounded channel that carries the watcher's items from its thread to
// the daemon loop. Sending never blocks; the receiver learns that the
// sending side is gone once every sender has been dropped.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "platform/file_watcher.h"

namespace tw {

struct ChannelState;

enum class ReceiveOutcome { item, timeout, disconnected };

struct Received {
  ReceiveOutcome outcome = ReceiveOutcome::timeout;
  std::optional<platform::WatchItem> item;  // set exactly for `item`
};

// One sending end; copies are further sending ends of the same channel.
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<ChannelState> state);
  ChannelSender(const ChannelSender& other);
  ChannelSender(ChannelSender&& other) noexcept;
  ChannelSender& operator=(const ChannelSender&) = delete;
  ChannelSender& operator=(ChannelSender&&) = delete;
  ~ChannelSender();

  // Queues `item`; never blocks. Dropped when the receiver is gone.
  void send(platform::WatchItem item) const;

 private:
  std::shared_ptr<ChannelState> state_;
};

// The one receiving end.
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<ChannelState> state);
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver();

  // The oldest queued item; else waits up to `wait` for one. Disconnected
  // only when nothing is queued and every sender is gone.
  Received receive(std::chrono::nanoseconds wait);

 private:
  std::shared_ptr<ChannelState> state_;
};

// A new channel with one sender and its receiver.
std::pair<ChannelSender, ChannelReceiver> make_channel();

}  // namespace tw
