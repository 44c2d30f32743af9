#include "core/hashcache_splice.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "core/hashcache_reader.h"
#include "core/json_file.h"
#include "core/json_layout.h"
#include "platform/files.h"

namespace tw {
namespace {

// One entry from its key on; false when it is not in the exact layout.
bool read_entry(JsonLayout& in, std::string_view* key) {
  const bool head = in.literal("  ") && in.string(key) && in.literal(": {\n    \"size\": ") &&
                    in.number() && in.literal(",\n    \"mtime_s\": ") && in.number() &&
                    in.literal(",\n    \"mtime_ns\": ") && in.number() &&
                    in.literal(",\n    \"sha256\": ") && in.string() &&
                    in.literal(",\n    \"head_hash\": ") && in.string();
  if (!head) return false;
  if (in.literal(",\n    \"last_commit_unix\": ") && !in.number()) return false;
  if (in.literal(",\n    \"skipped\": {\n      \"hash\": ") &&
      !(in.string() && in.literal(",\n      \"at_unix\": ") && in.number() &&
        in.literal("\n    }"))) {
    return false;
  }
  return in.literal("\n  }");
}

}  // namespace

Result<std::optional<HashCacheSplice>> HashCacheSplice::open(const VaultPaths& paths,
                                                             std::string key) {
  using Answer = std::optional<HashCacheSplice>;
  HashCacheSplice splice(paths, std::move(key));
  // A copy of the file, not a mapping: the bytes are written back around the
  // new entry after a commit, however the file changed meanwhile.
  auto file = platform::FileSnapshot::read(paths.hashcache);
  if (!file) return unreadable_data_file(paths.hashcache, std::move(file).error());
  if (!*file) return Answer(std::move(splice));  // no file: an empty cache
  const std::string_view text = (*file)->bytes();
  if (!is_valid_utf8(text)) return Answer();

  const std::string wanted = json_quote(splice.key_);
  std::vector<std::string_view> keys;
  JsonLayout in(text);
  if (!in.literal("{}")) {
    if (!in.literal("{\n")) return Answer();
    do {
      const size_t begin = in.pos();
      std::string_view raw;
      if (!read_entry(in, &raw)) return Answer();
      if (raw == wanted) {
        splice.begin_ = begin;
        splice.end_ = in.pos();
      }
      keys.push_back(raw);
    } while (in.literal(",\n"));
    if (!in.literal("\n}")) return Answer();
  }
  if (!in.at_end()) return Answer();
  // A repeated key makes the file damaged: the whole-cache reader says so.
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return Answer();

  if (splice.end_ > splice.begin_) {
    // The entry's own lines, behind the line break that always precedes them.
    auto stat = peek_hashcache_entry(text.substr(splice.begin_ - 1), splice.key_);
    if (!stat) return Answer();
    splice.entry_ = std::move(*stat);
  }
  splice.file_.emplace(std::move(**file));
  return Answer(std::move(splice));
}

Status HashCacheSplice::put(const FileStat& stat) {
  if (!hashcache_entry_valid(key_, stat)) {
    return Error("invalid UTF-8 in a key or hash").context("序列化 hashcache 失败");
  }
  std::string entry;
  append_hashcache_entry(entry, key_, stat);
  const std::string_view text = file_ ? file_->bytes() : std::string_view();
  std::string_view before, after;
  if (end_ > begin_) {
    before = text.substr(0, begin_);
    after = text.substr(end_);
  } else if (text.size() > 2) {
    // A new entry goes last, behind the others.
    before = text.substr(0, text.size() - 2);
    entry = ",\n" + entry;
    after = "\n}";
  } else {
    before = "{\n";
    after = "\n}";
  }
  auto out = platform::AtomicFile::open(paths_.hashcache);
  if (!out) return std::move(out).error().context("写 hashcache 失败");
  for (std::string_view part : {before, std::string_view(entry), after}) {
    if (Status s = out->write(part); !s) return std::move(s).error().context("写 hashcache 失败");
  }
  return out->commit().context("写 hashcache 失败");
}

}  // namespace tw
