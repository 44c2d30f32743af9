#include "core/lists/hashcache.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <compare>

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
  return e.kind() == ErrorKind::damaged;
}

namespace {

constexpr std::string_view kAsidePrefix = "hashcache.json.damaged-";

// Where a set-aside cache stands among the others: the local time of its
// name ("%Y%m%d-%H%M%S"), then the count behind it that tells apart those of
// one second (none: 1).
struct AsideOrder {
  std::string stamp;
  uint64_t count = 1;
  auto operator<=>(const AsideOrder&) const = default;
};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The order of a name that set_aside_damaged_hashcache gives; nothing for
// any other name.
std::optional<AsideOrder> aside_order(std::string_view name) {
  constexpr size_t kStamp = 15;  // 20250102-030405
  if (!name.starts_with(kAsidePrefix)) return std::nullopt;
  name.remove_prefix(kAsidePrefix.size());
  if (name.size() < kStamp || !all_digits(name.substr(0, 8)) || name[8] != '-' ||
      !all_digits(name.substr(9, 6))) {
    return std::nullopt;
  }
  AsideOrder order{std::string(name.substr(0, kStamp))};
  const std::string_view rest = name.substr(kStamp);
  if (rest.empty()) return order;
  const std::string_view digits = rest.substr(1);
  if (rest[0] != '-' || !all_digits(digits)) return std::nullopt;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), order.count);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return order;
}

struct Aside {
  AsideOrder order;
  fs::path path;
};

// The set-aside caches in the data folder, oldest first.
std::vector<Aside> list_asides(const VaultPaths& paths) {
  std::vector<Aside> found;
  auto entries = platform::list_dir(paths.root);
  if (!entries) return found;
  for (const platform::DirEntry& e : *entries) {
    if (e.kind != platform::FileKind::regular) continue;
    if (auto order = aside_order(e.name)) found.push_back({std::move(*order), paths.root / e.name});
  }
  std::sort(found.begin(), found.end(),
            [](const Aside& a, const Aside& b) { return a.order < b.order; });
  return found;
}

}  // namespace

Result<std::optional<fs::path>> set_aside_damaged_hashcache(const VaultPaths& paths,
                                                            const VaultLock& lock) {
  auto loaded = load_hashcache(paths);
  if (loaded) return std::optional<fs::path>();
  if (!is_damaged_hashcache(loaded.error())) return std::move(loaded).error();
  if (Status mine = lock.still_ours(); !mine) return std::move(mine).error();
  const std::string stamp = format_local_time(platform::now_unix_seconds(), "%Y%m%d-%H%M%S");
  std::vector<Aside> kept = list_asides(paths);
  // Counted on from the newest of the same second, so that the name of the
  // newest always sorts last, even once older ones were removed.
  uint64_t count = 1;
  for (const Aside& a : kept) {
    if (a.order.stamp == stamp) count = std::max(count, a.order.count + 1);
  }
  const auto name = [&] {
    return paths.root / (count == 1 ? std::string(kAsidePrefix) + stamp
                                    : fmt::format("{}{}-{}", kAsidePrefix, stamp, count));
  };
  fs::path aside = name();
  while (platform::exists(aside)) {
    ++count;
    aside = name();
  }
  if (Status moved = platform::rename_path(paths.hashcache, aside); !moved) {
    return std::move(moved).error().context(
        fmt::format("另存损坏的 hashcache.json 失败:{}", path_text(aside)));
  }
  // Only the newest are kept; a removal that fails leaves one more.
  kept = list_asides(paths);
  if (kept.size() > kKeptSetAsideHashcaches) {
    for (size_t i = 0; i + kKeptSetAsideHashcaches < kept.size(); ++i) {
      (void)platform::remove_file(kept[i].path);
    }
  }
  return std::optional(aside);
}

std::string hashcache_set_aside_notice(const fs::path& aside) {
  return hashcache_set_aside_notice(std::vector<fs::path>{aside});
}

std::string hashcache_set_aside_notice(const std::vector<fs::path>& aside) {
  std::string names;
  for (const fs::path& p : aside) {
    if (!names.empty()) names += "、";
    names += path_text(p);
  }
  return fmt::format("hashcache.json 损坏,已另存为 {},以空缓存继续(查看后可删除)", names);
}

std::vector<fs::path> set_aside_hashcaches(const VaultPaths& paths) {
  std::vector<fs::path> found;
  for (Aside& a : list_asides(paths)) found.push_back(std::move(a.path));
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
