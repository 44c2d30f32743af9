/*
 * Reads and writes registry.json. Loading tries the quick reader first and, when it gives nothing,
 * the strict reader below, whose error names what is wrong; the file label is then added to that
 * error. Saving writes the exact two-space layout by hand and replaces the file atomically, and
 * only while the vault lock is still held by this holder.
 */
#include "core/lists/registry.h"

#include <fmt/format.h>

#include "core/lists/registry_fast_reader.h"
#include "core/support/json_file.h"
#include "core/support/list_json.h"
#include "core/vault/vault_lock.h"
#include "platform/files.h"

namespace tw {
namespace {

// The strict reader's single message for any array element that is neither a string nor a
// well-formed entry object.
constexpr const char* kNoVariant = "data did not match any variant of untagged enum RegEntry";

// A bare string becomes a plain entry. An object needs a string "path", and its optional members
// default to false, 0 and no time, with a null "last_seen" counted as absent. Unknown members are
// ignored, and any member of the wrong kind refuses the whole element.
std::optional<RegEntry> read_entry(const json& e) {
  if (e.is_string()) return RegEntry::plain(e.get<std::string>());
  if (!e.is_object()) return std::nullopt;
  RegEntry entry = RegEntry::full("");
  auto path = e.find("path");
  if (path == e.end() || !path->is_string()) return std::nullopt;
  entry.path = path->get<std::string>();
  if (auto d = e.find("deleted"); d != e.end()) {
    if (!d->is_boolean()) return std::nullopt;
    entry.deleted = d->get<bool>();
  }
  if (auto m = e.find("missing"); m != e.end()) {
    auto n = json_u32(*m);
    if (!n) return std::nullopt;
    entry.missing = *n;
  }
  if (auto s = e.find("last_seen"); s != e.end() && !s->is_null()) {
    auto n = json_i64(*s);
    if (!n) return std::nullopt;
    entry.last_seen = *n;
  }
  return entry;
}

// The strict reader, which says what is wrong with a file the quick one
// refuses.
Result<std::vector<RegEntry>> read_registry_strict(std::string_view text) {
  TW_TRY_ASSIGN(auto value, parse_json_strict(text));
  const json& v = value;
  if (!v.is_array()) return Error("invalid type: expected a sequence");
  std::vector<RegEntry> entries;
  for (const json& e : v) {
    auto entry = read_entry(e);
    if (!entry) return Error(kNoVariant);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// The quick reader's entries are used when it accepts the text. It never accepts a text the strict
// reader refuses, so both readers agree on every file.
Result<std::vector<RegEntry>> parse_registry(std::string_view text) {
  return read_list_text<std::vector<RegEntry>>(text, read_registry_fast, read_registry_strict);
}

}  // namespace

Result<std::vector<RegEntry>> load_registry(const VaultPaths& paths) {
  return load_list_file<std::vector<RegEntry>>(paths.registry, "registry.json 损坏",
                                               parse_registry);
}

Status save_registry(const VaultPaths& paths, const std::vector<RegEntry>& entries,
                     const VaultLock& lock) {
  // The two-space pretty form, written directly: a large registry is
  // rewritten by every registration.
  std::string out = entries.empty() ? "[]" : "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const RegEntry& e = entries[i];
    // Each entry opens on its own line, indented two spaces: one plain entry "a" gives [\n
    // "a"\n], and no entries give [].
    out += i == 0 ? "\n  " : ",\n  ";
    if (e.form == RegEntry::Form::plain) {
      out += json_quote(e.path);
      continue;
    }
    // A full entry always writes all four members in this order and indentation, with null for no
    // time, which is the exact form the layout reader expects.
    fmt::format_to(std::back_inserter(out),
                   "{{\n    \"path\": {},\n    \"deleted\": {},\n    \"missing\": {},\n"
                   "    \"last_seen\": {}\n  }}",
                   json_quote(e.path), e.deleted, e.missing,
                   e.last_seen ? std::to_string(*e.last_seen) : std::string("null"));
  }
  if (!entries.empty()) out += "\n]";
  // The lock test is passed down so that the write is refused once the lock is no longer ours.
  return platform::write_file_atomic(paths.registry, out, [&] { return lock.still_ours(); })
      .context("写 registry 失败");
}

}  // namespace tw
