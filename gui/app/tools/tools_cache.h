// The last usable tools manifest fetched in this run, kept five minutes so
// that reopening the settings page asks the maker's server again only after
// that. One entry; never written to disk.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/tools_manifest.h"

namespace tw::gui::tools {

inline constexpr uint64_t kCacheSeconds = 300;

class ToolsCache {
 public:
  // The menu of the entry fetched from exactly `address` less than
  // kCacheSeconds before `now` (a fetch time after `now` counts as age 0);
  // nothing otherwise. The body is parsed under the lock.
  std::optional<std::vector<MenuNode>> lookup(const std::string& address, uint64_t now) const;
  // Replaces the entry.
  void store(std::string address, uint64_t fetched_at, std::string body);

 private:
  struct Entry {
    std::string address;
    uint64_t fetched_at = 0;
    std::string body;  // as received, invalid UTF-8 replaced
  };
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
};

}  // namespace tw::gui::tools
