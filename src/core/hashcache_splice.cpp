#include "core/hashcache_splice.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "core/hashcache_reader.h"
#include "core/json_file.h"
#include "platform/files.h"

namespace tw {
namespace {

// Reads text laid out exactly as the writer lays it out, nothing else.
class Layout {
 public:
  explicit Layout(std::string_view text) : t_(text) {}

  bool at_end() const { return i_ == t_.size(); }
  size_t pos() const { return i_; }

  bool literal(std::string_view s) {
    if (t_.substr(i_, s.size()) != s) return false;
    i_ += s.size();
    return true;
  }

  // A string with escapes exactly as the writer makes them (one form per
  // text, so that equal texts have equal forms); `raw` is the quoted form.
  bool string(std::string_view* raw = nullptr) {
    const size_t start = i_;
    if (!literal("\"")) return false;
    while (i_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        if (raw) *raw = t_.substr(start, i_ - start);
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++i_;
        continue;
      }
      if (i_ + 1 >= t_.size()) return false;
      const char e = t_[i_ + 1];
      if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        i_ += 2;
        continue;
      }
      if (e != 'u' || !unicode_escape_is_canonical(t_.substr(i_ + 2, 4))) return false;
      i_ += 6;
    }
    return false;
  }

  // A plain decimal within 64 bits, without leading zeros.
  bool number() {
    const size_t start = i_;
    uint64_t v = 0;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
      const uint64_t d = static_cast<uint64_t>(t_[i_] - '0');
      if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
      v = v * 10 + d;
      ++i_;
    }
    return i_ > start && !(t_[start] == '0' && i_ - start > 1);
  }

 private:
  // "\u00XX" with lowercase hex for a control character that has no short
  // form: the only \u escape the writer makes.
  static bool unicode_escape_is_canonical(std::string_view four) {
    if (four.size() != 4 || four[0] != '0' || four[1] != '0') return false;
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (!hex(four[2]) || !hex(four[3]) || four[2] > '1') return false;
    const int code = std::stoi(std::string(four.substr(2)), nullptr, 16);
    return code != '\b' && code != '\f' && code != '\n' && code != '\r' && code != '\t';
  }

  std::string_view t_;
  size_t i_ = 0;
};

// One entry from its key on; false when it is not in the exact layout.
bool read_entry(Layout& in, std::string_view* key) {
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
  auto mapped = platform::MappedFile::open(paths.hashcache);
  if (!mapped) return std::move(mapped).error().context("hashcache.json 损坏");
  if (!*mapped) return Answer(std::move(splice));  // no file: an empty cache
  const std::string_view text = (*mapped)->bytes();
  if (!is_valid_utf8(text)) return Answer();

  const std::string wanted = json_quote(splice.key_);
  std::vector<std::string_view> keys;
  Layout in(text);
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
  splice.file_.emplace(std::move(**mapped));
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
