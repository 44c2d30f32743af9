// Line counts left by the recorder for the version cache: when it commits,
// the recorder has the new text and the one it replaces in hand, so a
// listing need not read both back through Fossil. A note is a hint; the
// cache takes it only for a row that lacks counts and stands where the note
// says (first of its document, or after another version), and computes the
// counts the usual way otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "core/vault/vault_lock.h"
#include "core/vault/vault_paths.h"

namespace tw {

namespace fs = std::filesystem;

// The counts of one version against the text before it.
struct LineCountNote {
  bool first = false;  // counted against the empty text: no older version
  uint64_t added = 0;
  uint64_t removed = 0;

  bool operator==(const LineCountNote&) const = default;
};

// Notes by (key, check-in id).
using LineCountNotes = std::map<std::pair<std::string, std::string>, LineCountNote>;

// The file in the data folder that holds the notes.
fs::path line_count_notes_path(const VaultPaths& paths);

// The text the recorder's new version replaces, taken from the shadow copy
// before it is overwritten: empty with `first` for a document without a
// version, the shadow's bytes when they hash to the newest version's
// `head_hash`, nothing when either cannot be told or the text is too large
// to count while the lock is held.
struct ReplacedText {
  bool first = false;
  std::string bytes;
};
std::optional<ReplacedText> replaced_text(const VaultPaths& paths, const std::string& key,
                                          const std::optional<std::string>& head_hash);

// Counts `new_text` against `replaced` and appends the note for check-in
// `checkin` of `key`, under `lock` (the notes file is made only while it is
// still ours). A failure only costs the listing a Fossil run.
Status leave_line_count_note(const VaultPaths& paths, const VaultLock& lock, const std::string& key,
                             const std::string& checkin, const ReplacedText& replaced,
                             std::string_view new_text);

// The notes as a sync read them, with the size the file had then.
struct ReadNotes {
  LineCountNotes notes;
  std::optional<uint64_t> size;  // none: there was no file to read
};

// Every readable note by (key, check-in); a missing or unreadable file, or
// a damaged line, gives fewer notes, never an error.
ReadNotes read_line_count_notes(const fs::path& file);

// Removes the notes once a sync has stored what it took from them, unless a
// recorder added to them since `read`.
void drop_line_count_notes(const fs::path& file, const ReadNotes& read);

}  // namespace tw
