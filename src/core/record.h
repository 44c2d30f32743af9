// Recording one file: the single write path through which new content of a
// document enters the repository.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/vault_paths.h"

namespace tw {

// Largest document recorded at all: 16 MiB.
inline constexpr uint64_t kMaxRecordBytes = 16u * 1024 * 1024;

// Whether the hash cache may end a record early: `allowed` trusts an unchanged
// size and modification time, or a cached hash equal to the content;
// `skipped` always lets Fossil compare the content with the newest version.
enum class RecordShortcut { allowed, skipped };

// Records the current content of `path` with `source` ("manual", "external",
// "scan", ...) and an optional note. True exactly when Fossil made a new
// version; unchanged content and every gate that skips give false.
Result<bool> record_file(const VaultPaths& paths, const std::filesystem::path& path,
                         std::string_view source, const std::optional<std::string>& note,
                         RecordShortcut shortcut = RecordShortcut::allowed);

}  // namespace tw
