#include "core/lists/hashcache_layout.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/support/json_file.h"

namespace tw {

// Written directly, not through a JSON library: the cache is rewritten on
// every recording and grows with the number of documents.
void append_hashcache_entry(std::string& out, const std::string& key, const FileStat& st) {
  fmt::format_to(std::back_inserter(out),
                 "  {}: {{\n    \"size\": {},\n    \"mtime_s\": {},\n    \"mtime_ns\": {},\n"
                 "    \"sha256\": {},\n    \"head_hash\": {}",
                 json_quote(key), st.size, st.mtime_s, st.mtime_ns, json_quote(st.sha256),
                 json_quote(st.head_hash));
  if (st.last_commit_unix) {
    fmt::format_to(std::back_inserter(out), ",\n    \"last_commit_unix\": {}",
                   *st.last_commit_unix);
  }
  if (st.skipped) {
    fmt::format_to(std::back_inserter(out),
                   ",\n    \"skipped\": {{\n      \"hash\": {},\n      \"at_unix\": {}\n    }}",
                   json_quote(st.skipped->hash), st.skipped->at_unix);
  }
  out += "\n  }";
}

std::string hashcache_entry_head(const std::string& key) {
  // A line break cannot stand inside a JSON string, so this names a member.
  return "\n  " + json_quote(key) + ": {";
}

Status check_hashcache_entry(const std::string& key, const FileStat& st) {
  const bool valid = is_valid_utf8(key) && is_valid_utf8(st.sha256) &&
                     is_valid_utf8(st.head_hash) &&
                     (!st.skipped || is_valid_utf8(st.skipped->hash));
  if (!valid) return Error("invalid UTF-8 in a key or hash").context("序列化 hashcache 失败");
  return ok();
}

Result<std::string> hashcache_text(const HashCache& cache) {
  if (cache.empty()) return std::string("{}");
  std::string out = "{\n";
  bool first = true;
  for (const auto& [key, st] : cache) {
    TW_TRY(check_hashcache_entry(key, st));
    if (!first) out += ",\n";
    first = false;
    append_hashcache_entry(out, key, st);
  }
  out += "\n}";
  return out;
}

}  // namespace tw
