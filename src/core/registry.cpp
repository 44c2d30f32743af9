/*
 * Reads and writes the registry file, a JSON array whose entries are either a bare path string or
 * an object with path, deleted, missing and last_seen. load_registry tries three readers on one
 * mapped text, from cheapest to strictest: the layout reader, the simdjson reader quick_registry,
 * then the nlohmann reader, which alone turns a refusal into an error message. The quick reader is
 * held to what the strict one accepts (unique members, integer ranges, no BOM or NUL), so falling
 * back only changes who reports a refusal. save_registry writes the same two-space form back in
 * one atomic write.
 */
#include "core/registry.h"

#include <fmt/format.h>

#include <limits>

#include "core/fast_json.h"
#include "core/json_file.h"
#include "core/registry_layout_reader.h"
#include "platform/files.h"
#include "platform/mapped_file.h"

namespace tw {
namespace {

constexpr const char* kNoVariant = "data did not match any variant of untagged enum RegEntry";

// The strict-path entry reader: a string is the plain form, an object needs a string path, and
// members other than the four known ones are ignored.
std::optional<RegEntry> read_entry(const json& e) {
  if (e.is_string()) return RegEntry::plain(e.get<std::string>());
  if (!e.is_object()) return std::nullopt;
  // Starts in the object form with an empty path; members that are absent keep the values
  // RegEntry::full gives.
  RegEntry entry = RegEntry::full("");
  auto path = e.find("path");
  if (path == e.end() || !path->is_string()) return std::nullopt;
  entry.path = path->get<std::string>();
  if (auto d = e.find("deleted"); d != e.end()) {
    if (!d->is_boolean()) return std::nullopt;
    entry.deleted = d->get<bool>();
  }
  if (auto m = e.find("missing"); m != e.end()) {
    // json_u32 refuses fractions, negatives and anything above 4294967295, so a missing of 1.0 or
    // -1 fails the whole entry.
    auto n = json_u32(*m);
    if (!n) return std::nullopt;
    entry.missing = *n;
  }
  // A null last_seen is treated like an absent one.
  if (auto s = e.find("last_seen"); s != e.end() && !s->is_null()) {
    auto n = json_i64(*s);
    if (!n) return std::nullopt;
    entry.last_seen = *n;
  }
  return entry;
}

namespace dom = fast_json::dom;

// The simdjson twin of read_entry; both must accept and refuse the same inputs, since either may
// decide an entry.
std::optional<RegEntry> quick_entry(dom::element e) {
  if (e.type() == dom::element_type::STRING) {
    return RegEntry::plain(*fast_json::text_of(e));
  }
  // Duplicates are checked across the whole entry because the strict parser refuses them anywhere;
  // without this check the loop below would let the last duplicate win.
  if (e.type() != dom::element_type::OBJECT || !fast_json::members_unique(e)) {
    return std::nullopt;
  }
  RegEntry entry = RegEntry::full("");
  bool has_path = false;
  for (dom::key_value_pair member : dom::object(e)) {
    if (member.key == "path") {
      auto path = fast_json::text_of(member.value);
      if (!path) return std::nullopt;
      entry.path = std::move(*path);
      has_path = true;
    } else if (member.key == "deleted") {
      if (member.value.type() != dom::element_type::BOOL) return std::nullopt;
      entry.deleted = bool(member.value.get_bool());
    } else if (member.key == "missing") {
      auto n = fast_json::unsigned_of(member.value);
      if (!n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
      entry.missing = static_cast<uint32_t>(*n);
    } else if (member.key == "last_seen") {
      if (member.value.type() == dom::element_type::NULL_VALUE) continue;
      auto n = fast_json::signed_of(member.value);
      if (!n) return std::nullopt;
      entry.last_seen = *n;
    }
  }
  // Members come in any order, so whether path was present is known only after the loop.
  if (!has_path) return std::nullopt;
  return entry;
}

// The registry the quick way: a large registry is read by every listing and
// every scan. Nothing when anything is off; the strict reader then says what.
std::optional<std::vector<RegEntry>> quick_registry(std::string_view text) {
  // Applies the strict reader's BOM and NUL refusals, so the quick path accepts no text the strict
  // one would reject.
  if (!check_json_text(text)) return std::nullopt;
  fast_json::Document parsed(text);
  auto doc = parsed.root();
  if (!doc || doc->type() != dom::element_type::ARRAY) return std::nullopt;
  std::vector<RegEntry> entries;
  entries.reserve(dom::array(*doc).size());
  for (dom::element e : dom::array(*doc)) {
    auto entry = quick_entry(e);
    // One unreadable entry abandons the whole quick result; the strict reader then re-reads
    // everything and reports the error.
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace

Result<std::vector<RegEntry>> load_registry(const VaultPaths& paths) {
  constexpr const char* kBroken = "registry.json 损坏";
  // Mapped in one system call: reading a large file page by page costs a
  // fault per page.
  auto mapped = platform::MappedFile::open(paths.registry);
  if (!mapped) return std::move(mapped).error().context(kBroken);
  // A successful open that yields no mapping gives an empty registry.
  if (!*mapped) return std::vector<RegEntry>{};
  const std::string_view text = (*mapped)->bytes();
  // The readers run in cost order; only the last produces an error, so the first two stay silent
  // on anything unusual.
  if (auto exact = read_registry_layout(text)) return std::move(*exact);
  if (auto quick = quick_registry(text)) return std::move(*quick);
  auto value = parse_json_strict(text);
  if (!value) return std::move(value).error().context(kBroken);
  std::vector<RegEntry> entries;
  const json& v = *value;
  if (!v.is_array()) return Error("invalid type: expected a sequence").context(kBroken);
  for (const json& e : v) {
    auto entry = read_entry(e);
    // The message is the same for every kind of bad entry, whichever member was wrong.
    if (!entry) return Error(kNoVariant).context(kBroken);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

Status save_registry(const VaultPaths& paths, const std::vector<RegEntry>& entries) {
  // The two-space pretty form, written directly: a large registry is
  // rewritten by every registration.
  std::string out = entries.empty() ? "[]" : "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const RegEntry& e = entries[i];
    out += i == 0 ? "\n  " : ",\n  ";
    if (e.form == RegEntry::Form::plain) {
      out += json_quote(e.path);
      continue;
    }
    // Object entries always write all four members in fixed order with four-space indent; an
    // absent last_seen is written as null, which both entry readers read back as absent.
    fmt::format_to(std::back_inserter(out),
                   "{{\n    \"path\": {},\n    \"deleted\": {},\n    \"missing\": {},\n"
                   "    \"last_seen\": {}\n  }}",
                   json_quote(e.path), e.deleted, e.missing,
                   e.last_seen ? std::to_string(*e.last_seen) : std::string("null"));
  }
  if (!entries.empty()) out += "\n]";
  return platform::write_file_atomic(paths.registry, out).context("写 registry 失败");
}

}  // namespace tw
