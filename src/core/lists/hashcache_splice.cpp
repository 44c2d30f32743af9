#include "core/lists/hashcache_splice.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "core/lists/hashcache_reader.h"
#include "core/lists/hashcache_written.h"
#include "core/support/json_file.h"
#include "core/support/splice_scanner.h"
#include "platform/file_reader.h"

namespace tw {
namespace {

// One entry from its key on; false when it is not in the exact layout.
bool read_entry(SpliceScanner& in, std::string_view* key) {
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

bool same_file(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_s == b.mtime_s &&
         a.mtime_ns == b.mtime_ns;
}

// Where `head` (a line break and an entry's opening) first stands in `in`,
// read from its start, and the entry's text from there through its closing
// "\n  }"; nothing when the file has no such entry.
struct FoundEntry {
  uint64_t at = 0;
  std::string text;
};
Result<std::optional<FoundEntry>> find_entry(platform::FileReader& in, std::string_view head) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr std::string_view kClose = "\n  }";
  std::string window;  // unsearched bytes, from `base` on
  uint64_t base = 0;
  std::optional<size_t> start;  // of `head` in the window, once found
  // Not cleared first: a small file touches only the pages it fills.
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  while (true) {
    auto n = in.read(chunk.get(), kChunk);
    if (!n) return std::move(n).error();
    if (*n == 0) return std::optional<FoundEntry>();
    window.append(chunk.get(), *n);
    if (!start) {
      const size_t at = window.find(head);
      if (at == std::string::npos) {
        // Keep what could be the beginning of `head` cut by the chunk's end.
        const size_t drop = window.size() - std::min(window.size(), head.size() - 1);
        window.erase(0, drop);
        base += drop;
        continue;
      }
      start = at;
    }
    const size_t close = window.find(kClose, *start + head.size());
    if (close != std::string::npos) {
      return std::optional<FoundEntry>(
          FoundEntry{base + *start, window.substr(*start, close + kClose.size() - *start)});
    }
  }
}

}  // namespace

Result<std::optional<HashCacheSplice>> HashCacheSplice::open(const VaultPaths& paths,
                                                             std::string key) {
  using Answer = std::optional<HashCacheSplice>;
  HashCacheSplice splice(paths, std::move(key));
  // The file just as our own writer left it needs no check of the others.
  auto reader = platform::FileReader::open(paths.hashcache);
  if (!reader) return unreadable_data_file(paths.hashcache, std::move(reader).error());
  if (!*reader) return Answer(std::move(splice));  // no file: an empty cache
  auto before = (*reader)->info();
  if (!before) return unreadable_data_file(paths.hashcache, std::move(before).error());
  if (hashcache_as_written(**reader, *before)) {
    const std::string head = hashcache_entry_head(splice.key_);
    auto found = find_entry(**reader, head);
    if (!found) return unreadable_data_file(paths.hashcache, std::move(found).error());
    // Rewritten in place while it was read: the whole reader decides.
    auto after = (*reader)->info();
    if (!after) return unreadable_data_file(paths.hashcache, std::move(after).error());
    if (!same_file(*before, *after)) return Answer();
    if (*found) {
      auto stat = peek_hashcache_entry((*found)->text, splice.key_);
      if (!stat) return Answer();
      splice.entry_ = std::move(*stat);
      // The entry's own bytes begin behind its line break.
      splice.begin_ = (*found)->at + 1;
      splice.end_ = (*found)->at + (*found)->text.size();
    }
    splice.stamp_ = *before;
    splice.trusted_.emplace(std::move(**reader));
    return Answer(std::move(splice));
  }
  reader->reset();

  auto window = SpliceWindow::open(paths.hashcache);
  if (!window) return unreadable_data_file(paths.hashcache, std::move(window).error());
  if (!*window) return Answer(std::move(splice));  // no file: an empty cache
  SpliceWindow& in = **window;
  auto stamp = in.file()->info();
  if (!stamp) return unreadable_data_file(paths.hashcache, std::move(stamp).error());
  // A read error is an error; any other stop means another layout.
  auto not_this_layout = [&]() -> Result<Answer> {
    if (in.error()) return unreadable_data_file(paths.hashcache, *in.error());
    return Answer();
  };

  const std::string wanted = json_quote(splice.key_);
  // Repeated keys are found by their hashes, which take far less memory than
  // the keys; two keys of one hash only send the file to the whole reader.
  std::vector<size_t> key_hashes;
  key_hashes.reserve(in.size() / 256);
  std::string wanted_text;
  if (!in.take("{}")) {
    if (!in.take("{\n")) return not_this_layout();
    do {
      const uint64_t begin = in.offset();
      bool found = false;
      const bool read = in.take([&](SpliceScanner& entry) {
        std::string_view raw;
        if (!read_entry(entry, &raw) || !is_valid_utf8(entry.taken())) return false;
        key_hashes.push_back(std::hash<std::string_view>{}(raw));
        if (raw == wanted) {
          found = true;
          wanted_text = entry.taken();
        }
        return true;
      });
      if (!read) return not_this_layout();
      if (found) {
        splice.begin_ = begin;
        splice.end_ = in.offset();
      }
    } while (in.take(",\n"));
    if (!in.take("\n}")) return not_this_layout();
  }
  if (!in.at_end()) return not_this_layout();
  std::sort(key_hashes.begin(), key_hashes.end());
  if (std::adjacent_find(key_hashes.begin(), key_hashes.end()) != key_hashes.end()) {
    return Answer();
  }
  // Rewritten in place while it was read: what was read is no one file.
  auto after = in.file()->info();
  if (!after) return unreadable_data_file(paths.hashcache, std::move(after).error());
  if (!same_file(*stamp, *after) || in.offset() != stamp->size) return Answer();

  if (splice.end_ > splice.begin_) {
    // The entry's own lines, behind the line break that always precedes them.
    auto stat = peek_hashcache_entry("\n" + wanted_text, splice.key_);
    if (!stat) return Answer();
    splice.entry_ = std::move(*stat);
  }
  splice.stamp_ = *stamp;
  splice.file_.emplace(std::move(in));
  return Answer(std::move(splice));
}

const platform::FileReader* HashCacheSplice::reader() const {
  if (trusted_) return &*trusted_;
  return file_ ? file_->file() : nullptr;
}

bool HashCacheSplice::unchanged() const {
  auto now = reader()->info();
  return now && same_file(*now, stamp_);
}

Status HashCacheSplice::put_whole(const FileStat& stat, const VaultLock& lock) {
  auto cache = load_hashcache(paths_);
  if (!cache) return std::move(cache).error();
  (*cache)[key_] = stat;
  return save_hashcache(paths_, *cache, lock);
}

Status HashCacheSplice::put(const FileStat& stat, const VaultLock& lock) {
  constexpr const char* kWriteFailed = "写 hashcache 失败";
  if (!hashcache_entry_valid(key_, stat)) {
    return Error("invalid UTF-8 in a key or hash").context("序列化 hashcache 失败");
  }
  std::string entry;
  append_hashcache_entry(entry, key_, stat);
  const platform::FileReader* in = reader();
  if (in && !unchanged()) return put_whole(stat, lock);

  auto out = platform::AtomicFile::open(paths_.hashcache);
  if (!out) return std::move(out).error().context(kWriteFailed);
  // Either bytes of the file as checked, or of the new text.
  struct Part {
    uint64_t from = 0;
    uint64_t length = 0;
    std::string_view text;
  };
  std::vector<Part> parts;
  const uint64_t size = in ? stamp_.size : 0;
  if (end_ > begin_) {
    parts = {{0, begin_, {}}, {0, 0, entry}, {end_, size - end_, {}}};
  } else if (size > 2) {
    // A new entry goes last, behind the others.
    entry = ",\n" + entry + "\n}";
    parts = {{0, size - 2, {}}, {0, 0, entry}};
  } else {
    entry = "{\n" + entry + "\n}";
    parts = {{0, 0, entry}};
  }
  for (const Part& part : parts) {
    Status written =
        part.text.empty() ? out->write_from(*in, part.from, part.length) : out->write(part.text);
    if (!written) {
      if (in && !unchanged()) return put_whole(stat, lock);
      return std::move(written).error().context(kWriteFailed);
    }
  }
  // Copied while another program rewrote it: the copy is of no one file.
  if (in && !unchanged()) return put_whole(stat, lock);
  note_hashcache_written(*out);
  return out->commit([&] { return lock.still_ours(); }).context(kWriteFailed);
}

}  // namespace tw
