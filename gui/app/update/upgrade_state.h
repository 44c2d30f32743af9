// What the updater keeps for the whole run of the program: the one upgrade
// that may run at a time, and the installers that update checks offered.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace tw::gui::update {

class UpgradeState {
 public:
  // Claims the upgrade; false when one runs already (read and set in one
  // step, so two calls can never both win).
  bool claim() { return !busy_.exchange(true); }
  // Gives the claim back after a failed run.
  void release() { busy_.store(false); }

  // Remembers an installer that a check offered (`sha256` lowercase).
  void offer(const std::string& url, const std::string& sha256);
  // True when a check of this run offered exactly this address with this
  // checksum (`sha256` lowercase): the page can start no other download.
  bool was_offered(const std::string& url, const std::string& sha256) const;

 private:
  struct Offer {
    std::string url;
    std::string sha256;
  };
  std::atomic<bool> busy_{false};
  mutable std::mutex mutex_;
  std::deque<Offer> offers_;  // newest last, a few at most
};

}  // namespace tw::gui::update
