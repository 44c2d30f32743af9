#include "core/lists/registry_layout_reader.h"

#include <cstdint>
#include <limits>

#include "base/utf8.h"
#include "core/support/json_layout.h"

namespace tw {
namespace {

std::optional<RegEntry> read_entry(JsonLayout& in) {
  std::string_view raw;
  if (in.string(&raw)) {
    if (!is_valid_utf8(raw)) return std::nullopt;
    return RegEntry::plain(json_layout_unquote(raw));
  }
  RegEntry entry = RegEntry::full("");
  uint64_t missing = 0;
  if (!(in.literal("{\n    \"path\": ") && in.string(&raw) && in.literal(",\n    \"deleted\": "))) {
    return std::nullopt;
  }
  if (in.literal("true")) {
    entry.deleted = true;
  } else if (!in.literal("false")) {
    return std::nullopt;
  }
  if (!(in.literal(",\n    \"missing\": ") && in.number(&missing) &&
        missing <= std::numeric_limits<uint32_t>::max() && in.literal(",\n    \"last_seen\": "))) {
    return std::nullopt;
  }
  if (!in.literal("null")) {
    // A time before 1970 is written with a sign: the general reader takes it.
    uint64_t seen = 0;
    if (!in.number(&seen) || seen > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    entry.last_seen = static_cast<int64_t>(seen);
  }
  if (!in.literal("\n  }") || !is_valid_utf8(raw)) return std::nullopt;
  entry.path = json_layout_unquote(raw);
  entry.missing = static_cast<uint32_t>(missing);
  return entry;
}

}  // namespace

std::optional<std::vector<RegEntry>> read_registry_layout(LayoutWindow& window) {
  std::vector<RegEntry> entries;
  // A full entry takes about a hundred bytes; growing the list by copies
  // would touch its memory twice.
  entries.reserve(window.size() / 64);
  if (window.take("[]")) {
    (void)window.take("\n");
    return window.at_end() ? std::optional(std::move(entries)) : std::nullopt;
  }
  if (!window.take("[\n  ")) return std::nullopt;
  do {
    std::optional<RegEntry> entry;
    if (!window.take([&](JsonLayout& in) { return (entry = read_entry(in)).has_value(); })) {
      return std::nullopt;
    }
    entries.push_back(std::move(*entry));
  } while (window.take(",\n  "));
  if (!window.take("\n]")) return std::nullopt;
  // A line break at the end, as an editor leaves it, is the same list.
  (void)window.take("\n");
  if (!window.at_end()) return std::nullopt;
  return entries;
}

std::optional<std::vector<RegEntry>> read_registry_layout(std::string_view text) {
  LayoutWindow window = LayoutWindow::over(text);
  return read_registry_layout(window);
}

}  // namespace tw
