// The channel between the watcher's thread and the daemon loop.
#include "core/daemon/daemon_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace tw {
namespace {

using namespace std::chrono_literals;
using platform::WatchError;

// Assumes the item holds a WatchError; std::get throws otherwise.
std::string text_of(const Received& r) {
  return std::get<WatchError>(*r.item).text;
}

TEST(DaemonChannel, ItemsArriveInOrderAndAnEmptyChannelTimesOut) {
  auto [tx, rx] = make_channel();
  tx.send(WatchError{"a"});
  tx.send(WatchError{"b"});
  // A zero wait returns an item that is already queued.
  Received first = rx.receive(0ms);
  ASSERT_EQ(first.outcome, ReceiveOutcome::item);
  EXPECT_EQ(text_of(first), "a");
  EXPECT_EQ(text_of(rx.receive(0ms)), "b");
  const Received none = rx.receive(20ms);
  EXPECT_EQ(none.outcome, ReceiveOutcome::timeout);
  EXPECT_FALSE(none.item);
}

TEST(DaemonChannel, DisconnectedOnlyOnceEverySenderIsGoneAndTheQueueIsEmpty) {
  auto [tx, rx] = make_channel();
  // A copy of the sender keeps the channel connected after the original is moved away and
  // destroyed.
  std::optional<ChannelSender> copy(tx);
  {
    ChannelSender last = std::move(tx);
    last.send(WatchError{"left behind"});
  }
  EXPECT_EQ(rx.receive(0ms).outcome, ReceiveOutcome::item);
  // The queue is empty but a sender lives, so the result is a timeout, not a disconnect.
  EXPECT_EQ(rx.receive(0ms).outcome, ReceiveOutcome::timeout);  // the copy still sends
  copy.reset();
  // With no sender left and nothing queued, the result is disconnected rather than a wait for the
  // full hour.
  EXPECT_EQ(rx.receive(1h).outcome, ReceiveOutcome::disconnected);
}

TEST(DaemonChannel, AWaitingReceiverWakesForAnItemFromAnotherThread) {
  auto [tx, rx] = make_channel();
  // The sender moves into the thread, so the last sender ends with that thread.
  std::thread sender([tx = std::move(tx)] {
    std::this_thread::sleep_for(20ms);
    tx.send(WatchError{"late"});
  });
  // A wait far beyond the clock's range is cut short, never overflowed.
  const Received r = rx.receive(std::chrono::nanoseconds::max());
  sender.join();
  ASSERT_EQ(r.outcome, ReceiveOutcome::item);
  EXPECT_EQ(text_of(r), "late");
}

}  // namespace
}  // namespace tw
