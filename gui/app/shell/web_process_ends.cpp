/*
 * Counts web-process ends in a sliding one-minute window, dropping ends older than a minute before
 * noting each new one.
 */
#include "app/shell/web_process_ends.h"

namespace tw::gui {
namespace {

constexpr auto kWindow = std::chrono::minutes(1);
constexpr size_t kEndsTooMany = 3;

}  // namespace

bool WebProcessEnds::note(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() > kWindow) recent_.pop_front();
  recent_.push_back(now);
  return recent_.size() >= kEndsTooMany;
}

}  // namespace tw::gui
