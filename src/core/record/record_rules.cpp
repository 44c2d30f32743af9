/*
 * Holds the rules recording applies to a changed file. File times and the clock become unsigned
 * seconds. A throttle holds back or drops a record by its source and the document's cache entry.
 * The check-in comment is built here.
 */
#include "core/record/record_rules.h"

#include "platform/wall_clock.h"

namespace tw {

std::optional<FileTimes> mtime_of(const platform::FileInfo& info) {
  // A negative mtime, before 1970, cannot be stored unsigned, so the caller gets nothing.
  if (info.mtime_s < 0) return std::nullopt;
  return FileTimes{info.size, static_cast<uint64_t>(info.mtime_s), info.mtime_ns};
}

uint64_t now_unix_secs() {
  const int64_t secs = platform::now_unix_seconds();
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

uint64_t interval_left(uint64_t then, uint64_t now, uint64_t min_interval) {
  // A time in the future means the clock was set back since: nothing can be
  // said about how long ago it was, so it holds nothing back.
  if (now < then) return 0;
  const uint64_t age = now - then;
  // For example, a last commit at 100, now 130 and an interval of 60 give an age of 30, so 30
  // seconds are left; from 160 on, 0.
  return age < min_interval ? min_interval - age : 0;
}

bool presave_defer_due(const SkippedStat& skipped, std::string_view hash, uint64_t now,
                       uint64_t min_interval) {
  return skipped.hash == hash && interval_left(skipped.at_unix, now, min_interval) > 0;
}

Throttle throttle_decision(std::string_view source, const FileStat* entry, std::string_view hash,
                           uint64_t now, uint64_t min_interval) {
  if (source == "vantrel-pre-save") {
    // A pre-save is dropped only when it carries the hash held back before, while that hold's
    // interval lasts; other content passes.
    if (entry && entry->skipped && presave_defer_due(*entry->skipped, hash, now, min_interval)) {
      return Throttle::drop_presave;
    }
    return Throttle::pass;
  }
  if (source == "external" || source == "vantrel-edit") {
    // A document with no entry or no last commit is never held back.
    if (entry && entry->last_commit_unix &&
        interval_left(*entry->last_commit_unix, now, min_interval) > 0) {
      return Throttle::hold_back;
    }
  }
  return Throttle::pass;
}

std::string checkin_comment(std::string_view source, std::string_view key,
                            const std::optional<std::string>& note) {
  std::string comment = "[" + std::string(source) + "] " + std::string(key);
  if (note) comment += "\n" + *note;
  return comment;
}

}  // namespace tw
