/*
 * Keeps one fetched manifest body behind a mutex. store replaces it, and lookup parses the body
 * again on every hit, so each caller gets its own menu copy and a body that fails to parse counts
 * as a miss.
 */
#include "app/tools/tools_cache.h"

namespace tw::gui::tools {

std::optional<std::vector<MenuNode>> ToolsCache::lookup(const std::string& address,
                                                        uint64_t now) const {
  std::lock_guard lock(mutex_);
  if (!entry_ || entry_->address != address) return std::nullopt;
  const uint64_t age = now > entry_->fetched_at ? now - entry_->fetched_at : 0;
  if (age >= kCacheSeconds) return std::nullopt;
  auto menu = parse_manifest(entry_->body);
  if (!menu) return std::nullopt;
  return std::move(*menu);
}

void ToolsCache::store(std::string address, uint64_t fetched_at, std::string body) {
  std::lock_guard lock(mutex_);
  entry_ = Entry{std::move(address), fetched_at, std::move(body)};
}

}  // namespace tw::gui::tools
