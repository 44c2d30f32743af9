#include "core/registry.h"

#include "core/json_file.h"
#include "platform/files.h"

namespace tw {
namespace {

constexpr const char* kNoVariant = "data did not match any variant of untagged enum RegEntry";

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

}  // namespace

Result<std::vector<RegEntry>> load_registry(const VaultPaths& paths) {
  constexpr const char* kBroken = "registry.json 损坏";
  auto value = load_json_file(paths.registry);
  if (!value) return std::move(value).error().context(kBroken);
  std::vector<RegEntry> entries;
  if (!*value) return entries;
  const json& v = **value;
  if (!v.is_array()) return Error("invalid type: expected a sequence").context(kBroken);
  for (const json& e : v) {
    auto entry = read_entry(e);
    if (!entry) return Error(kNoVariant).context(kBroken);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

Status save_registry(const VaultPaths& paths, const std::vector<RegEntry>& entries) {
  ordered_json v = ordered_json::array();
  for (const RegEntry& e : entries) {
    if (e.form == RegEntry::Form::plain) {
      v.push_back(e.path);
      continue;
    }
    ordered_json o = ordered_json::object();
    o["path"] = e.path;
    o["deleted"] = e.deleted;
    o["missing"] = e.missing;
    o["last_seen"] = e.last_seen ? ordered_json(*e.last_seen) : ordered_json(nullptr);
    v.push_back(std::move(o));
  }
  auto text = to_pretty_json(v);
  if (!text) return std::move(text).error().context("写 registry 失败");
  return platform::write_file_atomic(paths.registry, *text).context("写 registry 失败");
}

}  // namespace tw
