// A process that keeps running and holds a vault lock, for the tests of
// writers behind a live holder: `sleep`, its identity written in the lock
// file as the program writes its own.
#pragma once

#include <signal.h>

#include <optional>
#include <string>

#include "platform/process_status.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::test {

class LiveLockHolder {
 public:
  // Starts the process and writes `lock`; holding() tells whether both worked.
  explicit LiveLockHolder(const fs::path& lock) {
    auto child = start_child("sleep", {"600"});
    if (!child) return;
    pid_ = *child;
    std::optional<platform::ProcessIdentity> who;
    if (!eventually([&] { return (who = platform::running_identity(pid_)).has_value(); })) return;
    who_ = *who;
    text_ = "0123456789abcdef " + std::to_string(who_.pid) + " " + std::to_string(who_.start_ticks);
    write_text(lock, text_);
  }
  ~LiveLockHolder() { end(); }
  LiveLockHolder(const LiveLockHolder&) = delete;
  LiveLockHolder& operator=(const LiveLockHolder&) = delete;

  bool holding() const { return !text_.empty(); }
  // What the lock file holds.
  const std::string& text() const { return text_; }
  const platform::ProcessIdentity& who() const { return who_; }

  // Ends the process; its lock file stays, now one whose holder is gone.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    (void)reap(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  platform::ProcessIdentity who_;
  std::string text_;
};

}  // namespace tw::test
