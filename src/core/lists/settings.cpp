/*
 * Parses config.toml with toml++ into one view per consumer. The daemon and record readers go
 * through config_text_or_empty and parse_toml, so an unreadable, non-UTF-8 or unparsable file
 * falls back to their defaults. section_of and unsigned_key sort a section or key into absent, the
 * right kind or the wrong kind. read_ignore_view instead returns parse and kind errors, so a
 * broken file can be told apart from an empty list.
 */
#include "core/lists/settings.h"

#include <toml++/toml.h>

#include <optional>

#include "base/utf8.h"
#include "platform/files.h"

namespace tw {
namespace {

// The file's text for the two never-failing readers: anything unreadable or
// not UTF-8 is the empty document.
std::string config_text_or_empty(const std::filesystem::path& config) {
  auto text = platform::read_file(config);
  // An empty text parses to an empty table, so the readers then fall back to their defaults rather
  // than failing.
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

std::optional<toml::table> parse_toml(std::string_view text) {
  // A UTF-8 byte order mark at the start is dropped before parsing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).table();
}

// A section of the view: absent, a table, or a wrong kind (the view fails).
enum class SectionKind { absent, table, wrong };

SectionKind section_of(const toml::table& doc, std::string_view name, const toml::table** out) {
  const toml::node* node = doc.get(name);
  if (node == nullptr) return SectionKind::absent;
  *out = node->as_table();
  // A key holding a non-table value, such as daemon = 3, counts as wrong rather than absent.
  return *out ? SectionKind::table : SectionKind::wrong;
}

// A non-negative integer key: nothing when absent, false in `valid` when of
// the wrong kind.
std::optional<uint64_t> unsigned_key(const toml::table& section, std::string_view key,
                                     bool& valid) {
  const toml::node* node = section.get(key);
  if (node == nullptr) return std::nullopt;
  const auto* v = node->as_integer();
  // A float, a string or a negative value clears `valid`, and callers then discard the whole
  // section, not only this key.
  if (v == nullptr || v->get() < 0) {
    valid = false;
    return std::nullopt;
  }
  return static_cast<uint64_t>(v->get());
}

}  // namespace

DaemonSettings daemon_settings(const VaultPaths& paths) {
  const DaemonSettings fallback{1, 100};
  auto doc = parse_toml(config_text_or_empty(paths.config));
  if (!doc) return fallback;
  const toml::table* section = nullptr;
  switch (section_of(*doc, "daemon", &section)) {
    case SectionKind::absent:
      return fallback;  // both fields 0, raised to 1 and 100
    case SectionKind::wrong:
      return fallback;
    case SectionKind::table:
      break;
  }
  bool valid = true;
  // Both keys are read before `valid` is tested, so a bad value in either one drops both fields to
  // the fallback.
  const uint64_t scan = unsigned_key(*section, "scan_interval_min", valid).value_or(60);
  const uint64_t debounce = unsigned_key(*section, "debounce_ms", valid).value_or(2500);
  if (!valid) return fallback;
  // Values are raised rather than refused: scan_interval_min = 0 becomes 1 and debounce_ms = 40
  // becomes 100, while 3 and 500 pass as written.
  return DaemonSettings{scan == 0 ? 1 : scan, debounce < 100 ? 100 : debounce};
}

uint64_t record_min_interval(const std::filesystem::path& config) {
  constexpr uint64_t kDefault = 180;
  auto doc = parse_toml(config_text_or_empty(config));
  if (!doc) return kDefault;
  const toml::table* section = nullptr;
  if (section_of(*doc, "record", &section) != SectionKind::table) return kDefault;
  bool valid = true;
  const auto value = unsigned_key(*section, "min_interval_sec", valid);
  // An absent or non-table [record], and a missing or wrong-kind key, all give 180.
  if (!valid || !value) return kDefault;
  return *value;
}

Result<std::vector<std::string>> read_ignore_view(std::string_view text) {
  // The same byte order mark handling as parse_toml, done inline so that the parse error's
  // description can be returned.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return Error(std::string(parsed.error().description()));
  const toml::table& doc = parsed.table();
  std::vector<std::string> names;
  const toml::table* section = nullptr;
  // No [watch] section and a [watch] section without an ignore key both give an empty list here.
  switch (section_of(doc, "watch", &section)) {
    case SectionKind::absent:
      return names;
    case SectionKind::wrong:
      return Error("invalid type: expected struct WatchSection");
    case SectionKind::table:
      break;
  }
  const toml::node* node = section->get("ignore");
  if (node == nullptr) return names;
  const toml::array* array = node->as_array();
  if (array == nullptr) return Error("invalid type: expected a sequence for key `watch.ignore`");
  // One non-string element refuses the whole array, so ignore = ["a", 1] is an error rather than
  // ["a"].
  for (const toml::node& element : *array) {
    const auto* s = element.as_string();
    if (s == nullptr) return Error("invalid type: expected a string in `watch.ignore`");
    names.push_back(s->get());
  }
  return names;
}

}  // namespace tw
