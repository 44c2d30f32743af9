#include "core/history/line_count_notes.h"

#include <fmt/format.h>

#include "base/decimal.h"
#include "core/history/line_diff.h"
#include "core/support/sha256.h"
#include "core/vault/vault_key.h"
#include "platform/files.h"

namespace tw {
namespace {

// Texts larger than this are left to the listing: counting two unrelated
// ones would hold the vault lock for long.
constexpr uint64_t kMaxCountedBytes = 1u << 20;
// The notes are started anew past this size; the ones lost cost a Fossil run.
constexpr uint64_t kMaxNotesBytes = 256u << 10;

constexpr std::string_view kFirst = "first";
constexpr std::string_view kNext = "next";

bool is_checkin_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The next field of `line` up to a blank, taken off the front.
std::string_view take_field(std::string_view& line) {
  const size_t blank = line.find(' ');
  const std::string_view field = line.substr(0, blank);
  line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
  return field;
}

}  // namespace

fs::path line_count_notes_path(const VaultPaths& paths) {
  return paths.root / "linecounts.txt";
}

std::optional<ReplacedText> replaced_text(const VaultPaths& paths, const std::string& key,
                                          const std::optional<std::string>& head_hash) {
  if (!head_hash) return ReplacedText{true, {}};
  const fs::path shadow = shadow_path(paths, key);
  auto info = platform::file_info(shadow);
  if (!info || info->kind != platform::FileKind::regular || info->size > kMaxCountedBytes) {
    return std::nullopt;
  }
  // A pass that failed after writing the shadow leaves text that never
  // became a version: only the newest version's own bytes count.
  auto bytes = platform::read_file_prefix(shadow, kMaxCountedBytes + 1);
  if (!bytes || bytes->size() > kMaxCountedBytes || sha256_hex(*bytes) != *head_hash) {
    return std::nullopt;
  }
  return ReplacedText{false, std::move(*bytes)};
}

Status leave_line_count_note(const VaultPaths& paths, const VaultLock& lock, const std::string& key,
                             const std::string& checkin, const ReplacedText& replaced,
                             std::string_view new_text) {
  if (new_text.size() > kMaxCountedBytes || !is_checkin_id(checkin) ||
      key.find_first_of("\r\n") != std::string::npos) {
    return ok();
  }
  const LineDiffStats stats = line_diff_stats(replaced.bytes, new_text);
  const std::string line = fmt::format("{} {} {} {} {}\n", checkin, replaced.first ? kFirst : kNext,
                                       stats.added, stats.removed, key);
  const fs::path file = line_count_notes_path(paths);
  auto info = platform::link_info(file);
  if (info && info->kind == platform::FileKind::regular && info->size > kMaxNotesBytes) {
    return platform::write_file(file, line, platform::Links::refuse);
  }
  return platform::append_file(file, line, platform::Links::refuse,
                               [&] { return lock.still_ours(); });
}

ReadNotes read_line_count_notes(const fs::path& file) {
  ReadNotes read;
  auto text = platform::read_file_unless_missing(file, platform::Links::refuse);
  if (!text || !*text) return read;
  read.size = (*text)->size();
  LineCountNotes& notes = read.notes;
  std::string_view rest = **text;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    // A line still being written has no line end yet.
    if (nl == std::string_view::npos) break;
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    const std::string_view checkin = take_field(line);
    const std::string_view kind = take_field(line);
    const auto added = parse_uint64(take_field(line));
    const auto removed = parse_uint64(take_field(line));
    if (!is_checkin_id(checkin) || (kind != kFirst && kind != kNext) || !added || !removed ||
        line.empty()) {
      continue;
    }
    notes[{std::string(line), std::string(checkin)}] =
        LineCountNote{kind == kFirst, *added, *removed};
  }
  return read;
}

void drop_line_count_notes(const fs::path& file, const ReadNotes& read) {
  if (!read.size) return;
  // A note added between this check and the removal is lost: its version
  // is then counted through Fossil, as without notes.
  auto info = platform::link_info(file);
  if (info && info->kind == platform::FileKind::regular && info->size == *read.size) {
    (void)platform::remove_file(file);
  }
}

}  // namespace tw
