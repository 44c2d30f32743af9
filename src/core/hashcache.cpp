/*
 * Converts the hash cache between its in-memory map and hashcache.json. load reads the whole JSON
 * object and turns each member into a FileStat through read_stat. save writes every entry back as
 * a pretty-printed object through write_file_atomic. The five required fields must be present with
 * the right type, while last_commit_unix and skipped may be absent or null. Any bad entry fails
 * the whole load under the "damaged" context.
 */
#include "core/hashcache.h"

#include "core/json_file.h"
#include "platform/files.h"

namespace tw {
namespace {

// A missing field and a field that json_u64 rejects each give their own message naming the field.
Result<uint64_t> required_u64(const ordered_json& o, const char* name) {
  auto m = o.find(name);
  if (m == o.end()) return Error(std::string("missing field `") + name + "`");
  auto n = json_u64(*m);
  if (!n) return Error(std::string("invalid type for `") + name + "`: expected u64");
  return *n;
}

Result<std::string> required_text(const ordered_json& o, const char* name) {
  auto m = o.find(name);
  if (m == o.end()) return Error(std::string("missing field `") + name + "`");
  if (!m->is_string())
    return Error(std::string("invalid type for `") + name + "`: expected a string");
  return m->get<std::string>();
}

// The fields are checked in this order, so the first missing or mistyped one is the one reported.
Result<FileStat> read_stat(const ordered_json& o) {
  if (!o.is_object()) return Error("invalid type: expected struct FileStat");
  FileStat st;
  auto size = required_u64(o, "size");
  if (!size) return std::move(size).error();
  auto ms = required_u64(o, "mtime_s");
  if (!ms) return std::move(ms).error();
  auto mns = required_u64(o, "mtime_ns");
  if (!mns) return std::move(mns).error();
  auto sha = required_text(o, "sha256");
  if (!sha) return std::move(sha).error();
  auto head = required_text(o, "head_hash");
  if (!head) return std::move(head).error();
  st.size = *size;
  st.mtime_s = *ms;
  st.mtime_ns = *mns;
  st.sha256 = std::move(*sha);
  st.head_hash = std::move(*head);
  // A null counts as absent, so the field stays unset; save then leaves it out altogether.
  if (auto m = o.find("last_commit_unix"); m != o.end() && !m->is_null()) {
    auto n = json_u64(*m);
    if (!n) return Error("invalid type for `last_commit_unix`: expected u64");
    st.last_commit_unix = *n;
  }
  if (auto m = o.find("skipped"); m != o.end() && !m->is_null()) {
    if (!m->is_object()) return Error("invalid type: expected struct SkippedStat");
    auto hash = required_text(*m, "hash");
    if (!hash) return std::move(hash).error();
    auto at = required_u64(*m, "at_unix");
    if (!at) return std::move(at).error();
    st.skipped = SkippedStat{std::move(*hash), *at};
  }
  return st;
}

}  // namespace

Result<HashCache> load_hashcache(const VaultPaths& paths) {
  constexpr const char* kBroken = "hashcache.json 损坏";
  auto value = load_json_file(paths.hashcache);
  if (!value) return std::move(value).error().context(kBroken);
  HashCache cache;
  // When load_json_file finds no value, the result is an empty cache rather than an error.
  if (!*value) return cache;
  const ordered_json& v = **value;
  if (!v.is_object()) return Error("invalid type: expected a map").context(kBroken);
  for (const auto& [key, entry] : v.items()) {
    auto st = read_stat(entry);
    if (!st) return std::move(st).error().context(kBroken);
    cache.emplace(key, std::move(*st));
  }
  return cache;
}

Status save_hashcache(const VaultPaths& paths, const HashCache& cache) {
  ordered_json v = ordered_json::object();
  for (const auto& [key, st] : cache) {
    ordered_json o = ordered_json::object();
    o["size"] = st.size;
    o["mtime_s"] = st.mtime_s;
    o["mtime_ns"] = st.mtime_ns;
    o["sha256"] = st.sha256;
    o["head_hash"] = st.head_hash;
    // The optional fields are written only when set, which matches what read_stat accepts as
    // absent.
    if (st.last_commit_unix) o["last_commit_unix"] = *st.last_commit_unix;
    if (st.skipped) {
      ordered_json s = ordered_json::object();
      s["hash"] = st.skipped->hash;
      s["at_unix"] = st.skipped->at_unix;
      o["skipped"] = std::move(s);
    }
    v[key] = std::move(o);
  }
  auto text = to_pretty_json(v);
  if (!text) return std::move(text).error().context("序列化 hashcache 失败");
  return platform::write_file_atomic(paths.hashcache, *text).context("写 hashcache 失败");
}

}  // namespace tw
