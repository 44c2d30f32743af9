#include "core/lists/hashcache.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/path_text.h"
#include "base/utf8.h"
#include "core/lists/hashcache_reader.h"
#include "core/lists/hashcache_written.h"
#include "core/support/json_file.h"
#include "core/support/list_json.h"
#include "core/support/local_time.h"
#include "core/vault/vault_lock.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/wall_clock.h"

namespace tw {

// The two-space pretty form, written directly: the cache is rewritten on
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

namespace {

bool all_text_valid(const std::string& key, const FileStat& st) {
  return is_valid_utf8(key) && is_valid_utf8(st.sha256) && is_valid_utf8(st.head_hash) &&
         (!st.skipped || is_valid_utf8(st.skipped->hash));
}

}  // namespace

Result<HashCache> load_hashcache(const VaultPaths& paths) {
  return load_list_file<HashCache>(paths.hashcache, kHashcacheDamaged, parse_hashcache);
}

bool is_damaged_hashcache(const Error& e) {
  return e.message() == kHashcacheDamaged;
}

namespace {

constexpr std::string_view kAsidePrefix = "hashcache.json.damaged-";

}  // namespace

Result<std::optional<fs::path>> set_aside_damaged_hashcache(const VaultPaths& paths,
                                                            const VaultLock& lock) {
  auto loaded = load_hashcache(paths);
  if (loaded) return std::optional<fs::path>();
  if (!is_damaged_hashcache(loaded.error())) return std::move(loaded).error();
  if (Status mine = lock.still_ours(); !mine) return std::move(mine).error();
  const std::string stamp = format_local_time(platform::now_unix_seconds(), "%Y%m%d-%H%M%S");
  fs::path aside = paths.root / (std::string(kAsidePrefix) + stamp);
  for (int n = 2; platform::exists(aside); ++n) {
    aside = paths.root / fmt::format("{}{}-{}", kAsidePrefix, stamp, n);
  }
  if (Status moved = platform::rename_path(paths.hashcache, aside); !moved) {
    return std::move(moved).error().context(
        fmt::format("另存损坏的 hashcache.json 失败:{}", path_text(aside)));
  }
  return std::optional(aside);
}

std::string hashcache_set_aside_notice(const fs::path& aside) {
  return fmt::format("hashcache.json 损坏,已另存为 {},以空缓存继续(查看后可删除)",
                     path_text(aside));
}

std::vector<fs::path> set_aside_hashcaches(const VaultPaths& paths) {
  std::vector<fs::path> found;
  auto entries = platform::list_dir(paths.root);
  if (!entries) return found;
  for (const platform::DirEntry& e : *entries) {
    if (e.kind == platform::FileKind::regular && e.name.starts_with(kAsidePrefix)) {
      found.push_back(paths.root / e.name);
    }
  }
  // The local time in the name sorts as it reads.
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<FileStat> peek_hashcache_entry(const VaultPaths& paths, const std::string& key) {
  // Only the entry's own lines are kept: the cache grows with the number of
  // documents, and the shortcut of an unchanged file must not.
  auto span = platform::find_span(paths.hashcache, hashcache_entry_head(key), "\n  }");
  if (!span || !*span) return std::nullopt;
  return peek_hashcache_entry(**span, key);
}

bool hashcache_entry_valid(const std::string& key, const FileStat& st) {
  return all_text_valid(key, st);
}

Status save_hashcache(const VaultPaths& paths, const HashCache& cache, const VaultLock& lock) {
  const auto ours = [&] { return lock.still_ours(); };
  if (cache.empty()) {
    return write_hashcache_file(paths.hashcache, "{}", ours).context("写 hashcache 失败");
  }
  std::string out = "{\n";
  bool first = true;
  for (const auto& [key, st] : cache) {
    if (!all_text_valid(key, st)) {
      return Error("invalid UTF-8 in a key or hash").context("序列化 hashcache 失败");
    }
    if (!first) out += ",\n";
    first = false;
    append_hashcache_entry(out, key, st);
  }
  out += "\n}";
  return write_hashcache_file(paths.hashcache, out, ours).context("写 hashcache 失败");
}

}  // namespace tw
