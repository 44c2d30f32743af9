// The small decisions of recording: file times as stored, the throttle by
// source, the check-in comment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/lists/hashcache.h"
#include "platform/files.h"

namespace tw {

struct FileTimes {
  uint64_t size = 0;
  uint64_t mtime_s = 0;
  uint64_t mtime_ns = 0;
};

// Size and modification time as the hash cache stores them; nothing for a
// time before 1970.
std::optional<FileTimes> mtime_of(const platform::FileInfo& info);

// Whole Unix seconds now; 0 for a clock before 1970.
uint64_t now_unix_secs();

// Seconds still to wait at `now` until `min_interval` seconds have passed
// since `then`; 0 once they have, and 0 when `then` lies in the future (the
// clock was set back: a time that cannot be trusted never stops recording).
uint64_t interval_left(uint64_t then, uint64_t now, uint64_t min_interval);

// True when a pre-save record repeats content held back less than
// `min_interval` seconds ago (and not in the future).
bool presave_defer_due(const SkippedStat& skipped, std::string_view hash, uint64_t now,
                       uint64_t min_interval);

enum class Throttle { pass, hold_back, drop_presave };

// What the source rules make of a changed file: "external" and
// "vantrel-edit" are held back while interval_left of the last commit is
// above 0; "vantrel-pre-save" is dropped when it repeats held-back content.
// Every other source passes. Sources compare exactly, case included.
Throttle throttle_decision(std::string_view source, const FileStat* entry, std::string_view hash,
                           uint64_t now, uint64_t min_interval);

// "[source] key", and the note on a second line when given (even empty).
std::string checkin_comment(std::string_view source, std::string_view key,
                            const std::optional<std::string>& note);

}  // namespace tw
