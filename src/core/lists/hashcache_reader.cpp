/*
 * Parses hashcache.json strictly through nlohmann's SAX interface, so that a refused file gets a
 * message naming what is wrong. CacheEvents keeps a stack of frames (the top-level map, an entry,
 * its skipped object, or an ignored object or array). It judges each value by the frame on top and
 * by pending_, the member name just read. An entry enters the cache only when its object closes
 * holding all five required members.
 */
#include "core/lists/hashcache_reader.h"

#include <algorithm>
#include <vector>

#include "core/lists/hashcache_fast_reader.h"
#include "core/lists/hashcache_layout.h"
#include "core/support/json_file.h"
#include "core/support/list_json.h"

namespace tw {
namespace {

// Where the reader stands: the top-level map, one entry, its `skipped`
// object, or a value nobody reads (only checked for repeated members).
enum class Frame { map, entry, skipped, ignored_object, ignored_array };

// Each callback returns false to stop the parse. fail keeps only the first message, so the
// earliest fault is the one reported.
class CacheEvents : public nlohmann::json_sax<json> {
 public:
  explicit CacheEvents(HashCache& cache) : cache_(cache) {}

  const std::optional<Error>& error() const { return error_; }

  bool null() override { return scalar(Kind::null, 0, nullptr); }
  bool boolean(bool) override { return scalar(Kind::other, 0, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Kind::other, 0, nullptr); }
  // nlohmann reports non-negative integers here and negative ones through number_integer, so a
  // negative or fractional number becomes Kind::other and fails every u64 check.
  bool number_unsigned(number_unsigned_t v) override {
    return scalar(Kind::unsigned_int, v, nullptr);
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(Kind::other, 0, nullptr);
  }
  bool string(string_t& s) override { return scalar(Kind::text, 0, &s); }
  bool binary(binary_t&) override { return scalar(Kind::other, 0, nullptr); }

  bool start_object(std::size_t) override {
    // The first object is the top-level map. An object directly under the map is an entry, so the
    // entry and seen_ start over.
    if (frames_.empty()) return push(Frame::map);
    switch (frames_.back().kind) {
      case Frame::map:
        entry_ = FileStat{};
        seen_.clear();
        return push(Frame::entry);
      case Frame::entry:
        if (pending_ == "skipped") {
          skipped_ = SkippedStat{};
          skipped_seen_ = 0;
          return push(Frame::skipped);
        }
        // An object where a scalar member belongs is a type error; under an unknown member it is
        // only checked for repeated names.
        if (is_entry_member(pending_)) return fail(type_error(pending_));
        return push(Frame::ignored_object);
      case Frame::skipped:
        if (pending_ == "hash" || pending_ == "at_unix") return fail(type_error(pending_));
        return push(Frame::ignored_object);
      default:
        return push(Frame::ignored_object);
    }
  }

  bool key(string_t& name) override {
    FrameState& top = frames_.back();
    // At map level the cache itself lists the names seen, since each entry is stored when its
    // object closes, before the next key arrives.
    const bool repeated = top.kind == Frame::map ? cache_.count(name) > 0
                                                 : std::find(top.names.begin(), top.names.end(),
                                                             name) != top.names.end();
    if (repeated) return fail("duplicate field `" + name + "`");
    if (top.kind != Frame::map) top.names.push_back(name);
    pending_ = name;
    if (top.kind == Frame::map) entry_key_ = name;
    return true;
  }

  bool end_object() override {
    const Frame done = frames_.back().kind;
    frames_.pop_back();
    if (done == Frame::entry) {
      // seen_ gets a member only after its type has passed, so these five were all present and
      // well typed.
      for (const char* member : {"size", "mtime_s", "mtime_ns", "sha256", "head_hash"}) {
        if (std::find(seen_.begin(), seen_.end(), member) == seen_.end()) {
          return fail(std::string("missing field `") + member + "`");
        }
      }
      cache_.emplace(std::move(entry_key_), std::move(entry_));
    } else if (done == Frame::skipped) {
      // With only hash read (bit 1) the message names at_unix; with 0 or 2 it names hash.
      if (skipped_seen_ != 3) {
        return fail(std::string("missing field `") + ((skipped_seen_ & 1) ? "at_unix" : "hash") +
                    "`");
      }
      entry_.skipped = std::move(skipped_);
    }
    return true;
  }

  bool start_array(std::size_t) override {
    // An array fails at the top, in place of an entry, and under any known member; anywhere else
    // it is ignored.
    if (frames_.empty()) return fail("invalid type: sequence, expected a map");
    switch (frames_.back().kind) {
      case Frame::map:
        return fail("invalid type: sequence, expected struct FileStat");
      case Frame::entry:
        if (is_entry_member(pending_) || pending_ == "skipped") return fail(type_error(pending_));
        break;
      case Frame::skipped:
        if (pending_ == "hash" || pending_ == "at_unix") return fail(type_error(pending_));
        break;
      default:
        break;
    }
    return push(Frame::ignored_array);
  }

  bool end_array() override {
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (!error_) error_ = Error(e.what());
    return false;
  }

 private:
  enum class Kind { null, unsigned_int, text, other };

  struct FrameState {
    Frame kind;
    std::vector<std::string> names;  // member names seen, for repeats
  };

  static bool is_entry_member(const std::string& name) {
    return name == "size" || name == "mtime_s" || name == "mtime_ns" || name == "sha256" ||
           name == "head_hash" || name == "last_commit_unix";
  }

  static std::string type_error(const std::string& member) {
    return "invalid type for `" + member + "`";
  }

  bool push(Frame kind) {
    frames_.push_back(FrameState{kind, {}});
    return true;
  }

  bool fail(std::string message) {
    if (!error_) error_ = Error(std::move(message));
    return false;
  }

  // A scalar at the top or in place of an entry is refused; inside ignored frames any scalar
  // passes.
  bool scalar(Kind kind, uint64_t number, std::string* text) {
    if (frames_.empty()) return fail("invalid type: expected a map");
    switch (frames_.back().kind) {
      case Frame::map:
        return fail("invalid type: expected struct FileStat");
      case Frame::entry:
        return entry_member(kind, number, text);
      case Frame::skipped:
        return skipped_member(kind, number, text);
      default:
        return true;
    }
  }

  bool entry_member(Kind kind, uint64_t number, std::string* text) {
    const std::string& m = pending_;
    if (m == "size" || m == "mtime_s" || m == "mtime_ns") {
      if (kind != Kind::unsigned_int) return fail(type_error(m) + ": expected u64");
      (m == "size" ? entry_.size : m == "mtime_s" ? entry_.mtime_s : entry_.mtime_ns) = number;
    } else if (m == "sha256" || m == "head_hash") {
      if (kind != Kind::text) return fail(type_error(m) + ": expected a string");
      (m == "sha256" ? entry_.sha256 : entry_.head_hash) = std::move(*text);
    } else if (m == "last_commit_unix") {
      if (kind == Kind::unsigned_int) {
        entry_.last_commit_unix = number;
      } else if (kind != Kind::null) {
        return fail(type_error(m) + ": expected u64");
      }
    } else if (m == "skipped") {
      if (kind != Kind::null) return fail("invalid type: expected struct SkippedStat");
    }
    // Unknown members are recorded too; the entry's close checks only for the five required names.
    seen_.push_back(m);
    return true;
  }

  bool skipped_member(Kind kind, uint64_t number, std::string* text) {
    if (pending_ == "hash") {
      if (kind != Kind::text) return fail(type_error("hash") + ": expected a string");
      skipped_.hash = std::move(*text);
      skipped_seen_ |= 1;
    } else if (pending_ == "at_unix") {
      if (kind != Kind::unsigned_int) return fail(type_error("at_unix") + ": expected u64");
      skipped_.at_unix = number;
      skipped_seen_ |= 2;
    }
    return true;
  }

  HashCache& cache_;
  std::optional<Error> error_;
  std::vector<FrameState> frames_;
  std::string pending_;  // the member whose value comes next
  std::string entry_key_;
  FileStat entry_;
  std::vector<std::string> seen_;  // members of the entry that were read
  SkippedStat skipped_;
  int skipped_seen_ = 0;
};

// The strict reader, which says what is wrong with a file the quick one
// refuses.
Result<HashCache> read_hashcache_strict(std::string_view text) {
  HashCache cache;
  CacheEvents events(cache);
  bool parsed = false;
  try {
    // A false from any callback ends the parse with parsed false, and error() then holds the
    // reason.
    parsed = json::sax_parse(text.begin(), text.end(), &events);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  if (events.error()) return *events.error();
  if (!parsed) return Error("hashcache.json could not be read");
  return cache;
}

}  // namespace

Result<HashCache> parse_hashcache(std::string_view text) {
  return read_list_text<HashCache>(text, read_hashcache_fast, read_hashcache_strict);
}

std::optional<FileStat> peek_hashcache_entry(std::string_view text, const std::string& key) {
  // The head starts with a line break, which cannot stand inside a JSON string, so a match opens
  // the entry of key in the writer's layout; any other layout gives nothing.
  const std::string head = hashcache_entry_head(key);
  const size_t start = text.find(head);
  if (start == std::string_view::npos) return std::nullopt;
  // For key a the head is 9 bytes (line break, two blanks, "a", colon, blank, brace), so open =
  // start + 8, which is the entry's brace.
  const size_t open = start + head.size() - 1;
  // The skipped object closes with four blanks before its brace, so the first match of a line
  // break, two blanks and a brace is the entry's own close.
  const size_t close = text.find("\n  }", open);
  if (close == std::string_view::npos) return std::nullopt;
  // close + 4 takes in those four bytes. The made-up key "k" turns the object into a one-entry
  // cache, which parse_hashcache checks as it would a whole file.
  const std::string one = "{\"k\":" + std::string(text.substr(open, close + 4 - open)) + "}";
  auto parsed = parse_hashcache(one);
  if (!parsed || parsed->size() != 1) return std::nullopt;
  return parsed->begin()->second;
}

}  // namespace tw
