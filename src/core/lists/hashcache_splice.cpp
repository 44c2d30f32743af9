#include "core/lists/hashcache_splice.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "core/lists/hashcache_layout.h"
#include "core/lists/hashcache_probe.h"
#include "core/lists/hashcache_reader.h"
#include "core/lists/hashcache_written.h"
#include "core/lists/splice_scanner.h"
#include "core/support/json_file.h"
#include "platform/file_reader.h"
#include "platform/in_place_file.h"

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

// True when `after` can be written over `before` where it stands: the same
// length, and the same bytes wherever either has anything but a digit or a
// lower-case hexadecimal letter. Only values change then, digit for digit, so
// the file is whole JSON in the same layout at every moment of the write and
// after one cut short: the worst a crash can leave is one entry with a mix of
// old and new values, whose size and time (to the nanosecond) a file all but
// never has, so that its document is read and compared again.
bool same_shape(std::string_view before, std::string_view after) {
  if (before.size() != after.size()) return false;
  const auto value_char = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i] && !(value_char(before[i]) && value_char(after[i]))) return false;
  }
  return true;
}

// Where `head` (a line break and an entry's opening) first stands in `in`,
// read from its start, and the entry's text from there through its closing
// "\n  }"; nothing when the file has no such entry.
Result<std::optional<FoundEntry>> find_entry(platform::FileReader& in, std::string_view head) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr std::string_view kClose = "\n  }";
  // What could be the beginning of `head` cut by a chunk's end is carried
  // over to the front of the next; the cache is searched where it was read,
  // never copied, as it grows with the number of documents.
  const size_t keep = head.size() - 1;
  // Not cleared first: a small file touches only the pages it fills.
  const auto buffer = std::make_unique_for_overwrite<char[]>(keep + kChunk);
  size_t held = 0;    // bytes carried over
  uint64_t base = 0;  // the file offset of the buffer's first byte
  while (true) {
    TW_TRY_ASSIGN(auto n, in.read(buffer.get() + held, kChunk));
    if (n == 0) return std::optional<FoundEntry>();
    const size_t size = held + n;
    const void* at = ::memmem(buffer.get(), size, head.data(), head.size());
    if (at != nullptr) {
      const size_t offset = static_cast<const char*>(at) - buffer.get();
      std::string window(static_cast<const char*>(at), size - offset);
      size_t close = window.find(kClose, head.size());
      while (close == std::string::npos) {
        TW_TRY_ASSIGN(auto more, in.read(buffer.get(), kChunk));
        if (more == 0) return std::optional<FoundEntry>();
        const size_t from = window.size() < kClose.size() ? 0 : window.size() - kClose.size();
        window.append(buffer.get(), more);
        close = window.find(kClose, std::max(from, head.size()));
      }
      window.resize(close + kClose.size());
      return std::optional<FoundEntry>(FoundEntry{base + offset, std::move(window)});
    }
    held = std::min(size, keep);
    std::memmove(buffer.get(), buffer.get() + size - held, held);
    base += size - held;
  }
}

}  // namespace

Result<std::optional<HashCacheSplice>> HashCacheSplice::open_as_written(
    const std::filesystem::path& file, std::string key) {
  using Answer = std::optional<HashCacheSplice>;
  HashCacheSplice splice(file, std::move(key));
  TW_TRY_ASSIGN(auto reader, platform::FileReader::open(file));
  if (!reader) return Answer(std::move(splice));  // no file: an empty cache
  TW_TRY_ASSIGN(auto before, reader->info());
  if (!hashcache_as_written(*reader, before)) return Answer();
  // The file just as our own writer left it needs no check of the others,
  // and its entries stand in key order but for any added since it was last
  // written whole: those the halving misses are looked for from the start.
  const std::string head = hashcache_entry_head(splice.key_);
  std::optional<FoundEntry> found;
  if (before.size > kHashcacheProbeSpan) {
    TW_TRY_ASSIGN(found, probe_hashcache_entry(*reader, before.size, splice.key_, head));
  }
  if (!found) {
    TW_TRY_ASSIGN(found, find_entry(*reader, head));
  }
  // Rewritten in place while it was read: the whole reader decides.
  TW_TRY_ASSIGN(auto after, reader->info());
  if (!same_file(before, after)) return Answer();
  if (found) {
    auto stat = peek_hashcache_entry(found->text, splice.key_);
    if (!stat) return Answer();
    splice.entry_ = std::move(*stat);
    // The entry's own bytes begin behind its line break.
    splice.begin_ = found->at + 1;
    splice.end_ = found->at + found->text.size();
    splice.entry_text_ = found->text.substr(1);
  }
  splice.stamp_ = before;
  splice.trusted_.emplace(std::move(*reader));
  return Answer(std::move(splice));
}

Result<std::optional<HashCacheSplice>> HashCacheSplice::open_checked(
    const std::filesystem::path& file, std::string key) {
  using Answer = std::optional<HashCacheSplice>;
  HashCacheSplice splice(file, std::move(key));
  TW_TRY_ASSIGN(auto window, SpliceWindow::open(file));
  if (!window) return Answer(std::move(splice));  // no file: an empty cache
  SpliceWindow& in = *window;
  TW_TRY_ASSIGN(auto stamp, in.file()->info());
  // A read error is an error; any other stop means another layout.
  auto not_this_layout = [&]() -> Result<Answer> {
    if (in.error()) return *in.error();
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
  TW_TRY_ASSIGN(auto after, in.file()->info());
  if (!same_file(stamp, after) || in.offset() != stamp.size) return Answer();

  if (splice.end_ > splice.begin_) {
    // The entry's own lines, behind the line break that always precedes them.
    auto stat = peek_hashcache_entry("\n" + wanted_text, splice.key_);
    if (!stat) return Answer();
    splice.entry_ = std::move(*stat);
    splice.entry_text_ = std::move(wanted_text);
  }
  splice.stamp_ = stamp;
  splice.window_.emplace(std::move(in));
  return Answer(std::move(splice));
}

const platform::FileReader* HashCacheSplice::reader() const {
  if (trusted_) return &*trusted_;
  return window_ ? window_->file() : nullptr;
}

bool HashCacheSplice::still_current() const {
  if (!reader()) {
    // Still none: a file that appeared, or one that cannot be opened, is not.
    auto again = platform::FileReader::open(file_);
    return again && !*again;
  }
  // Replaced by a rename shows at the path; rewritten in place, at the file.
  auto now = platform::file_info(file_);
  return now && same_file(*now, stamp_) && unchanged();
}

bool HashCacheSplice::unchanged() const {
  auto now = reader()->info();
  return now && same_file(*now, stamp_);
}

Result<bool> HashCacheSplice::put_in_place(const FileStat& stat, const VaultLock& lock) {
  if (!reader() || end_ <= begin_) return false;
  std::string entry;
  append_hashcache_entry(entry, key_, stat);
  if (!same_shape(entry_text_, entry)) return false;
  auto file = platform::InPlaceFile::open(file_);
  if (!file) return false;
  auto now = file->info();
  // Another file in place, or this one changed since it was read.
  if (!now || !same_file(*now, stamp_) || !unchanged()) return false;
  if (entry == entry_text_) return true;  // nothing to change
  TW_TRY(lock.still_ours());
  // The whole entry, not only the bytes that differ from what was read: what
  // is in place now is the last writer's whole entry.
  TW_TRY(file->write_at(begin_, entry));
  TW_TRY(file->sync());
  note_hashcache_written(file->fd());
  return true;
}

Result<bool> HashCacheSplice::put_copied(const FileStat& stat, const VaultLock& lock) {
  std::string entry;
  append_hashcache_entry(entry, key_, stat);
  const platform::FileReader* in = reader();
  TW_TRY_ASSIGN(auto out, platform::AtomicFile::open(file_));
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
        part.text.empty() ? out.write_from(*in, part.from, part.length) : out.write(part.text);
    if (!written) {
      if (in && !unchanged()) return false;
      return std::move(written).error();
    }
  }
  // Copied while another program rewrote it: the copy is of no one file.
  if (in && !unchanged()) return false;
  note_hashcache_written(out.fd());
  TW_TRY(out.commit([&] { return lock.still_ours(); }));
  return true;
}

}  // namespace tw
