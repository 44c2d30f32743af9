#include "app/update/upgrade_state.h"

#include <algorithm>

namespace tw::gui::update {
namespace {

// Checks repeat the same offer; a handful covers checks whose answers the
// page received out of order.
constexpr size_t kOffersKept = 8;

}  // namespace

void UpgradeState::offer(const std::string& url, const std::string& sha256) {
  std::lock_guard lock(mutex_);
  std::erase_if(offers_, [&](const Offer& o) { return o.url == url && o.sha256 == sha256; });
  offers_.push_back(Offer{url, sha256});
  if (offers_.size() > kOffersKept) offers_.pop_front();
}

bool UpgradeState::was_offered(const std::string& url, const std::string& sha256) const {
  std::lock_guard lock(mutex_);
  return std::any_of(offers_.begin(), offers_.end(),
                     [&](const Offer& o) { return o.url == url && o.sha256 == sha256; });
}

}  // namespace tw::gui::update
