// Bringing a document back to an earlier version, or writing that version to
// another file, after recording any unrecorded disk state as its own version.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/fossil/fossil_queries.h"
#include "core/vault/vault_paths.h"
#include "core/versions/version_picker.h"

namespace tw {

// The prompt of the interactive version choice.
inline constexpr const char* kRestorePrompt = "选择要恢复到的版本";

// Where restore talks to the user.
struct RestoreConsole {
  std::ostream& out;      // the success line
  std::ostream& err;      // notices ("⚠") of what went otherwise than asked
  VersionPicker& picker;  // asked only when no selector is given
  bool interactive;       // standard input is a terminal
};

// Restores `path` to the version `selector` picks (or the user picks), or
// exports it to `out_path`; prints one success line on `console.out`, and a
// notice on `console.err` for each save another program made meanwhile.
Status restore_file(const VaultPaths& paths, const std::filesystem::path& path,
                    const std::optional<std::string>& selector,
                    const std::optional<std::filesystem::path>& out_path, RestoreConsole& console);

// One picker line per row of `newest_first`, in the same order:
// "v{:>2}  {time}  [{source:>14}]", then "  {note}" when the version has one.
std::vector<std::string> restore_choices(const std::vector<HistoryRow>& newest_first);

}  // namespace tw
