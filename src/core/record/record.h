// Recording one file: the single write path through which new content of a
// document enters the repository.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/lists/hashcache.h"
#include "core/vault/data_folder_fence.h"
#include "core/vault/vault_lock.h"
#include "core/vault/vault_paths.h"

namespace tw {

// Largest document recorded at all: 16 MiB.
inline constexpr uint64_t kMaxRecordBytes = 16u * 1024 * 1024;

// Whether the hash cache may end a record early: `allowed` trusts an unchanged
// size and modification time, or a cached hash equal to the content;
// `skipped` always lets Fossil compare the content with the newest version.
enum class RecordShortcut { allowed, skipped };

// How a Recorder is used: for one file (the cache is only peeked at for the
// unchanged-file shortcut), or for a batch of files (the cache is read once
// and held, read again only when another process rewrote it, and written
// once the batch ends and every few seconds while it runs).
enum class RecorderUse { single, batch };

// Records files of one vault. Every version is its own check-in under the
// vault lock; what a batch keeps between files is only ever used while the
// file on disk is the one it came from.
class Recorder {
 public:
  Recorder(const VaultPaths& paths, RecorderUse use, BatchWrites writes = {});
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Records the current content of `path` with `source` ("manual",
  // "external", "scan", ...) and an optional note. True exactly when Fossil
  // made a new version; unchanged content and every gate that skips give false.
  Result<bool> record(const std::filesystem::path& path, std::string_view source,
                      const std::optional<std::string>& note,
                      RecordShortcut shortcut = RecordShortcut::allowed);

  // Records `text` as a version of the document at `path`, whose file on
  // disk holds other content by now: what another program saved into a file
  // that has since been replaced. Never held back; the cache's entry keeps
  // describing the file on disk.
  Result<bool> record_text(const std::filesystem::path& path, std::string text,
                           std::string_view source, const std::optional<std::string>& note);

  // The hash cache as this recorder holds it; writers use it under the lock.
  HashCacheStore& hashcache() { return cache_; }

  // Tells `notice` what happened that is worth a word but no error: a
  // damaged hash cache set aside. Unset, nothing is told.
  void on_notice(std::function<void(const std::string&)> notice) {
    cache_.on_set_aside(std::move(notice));
  }

  // Writes the hash-cache entries of recordings not written yet. A batch
  // calls it at its end; what is left unwritten when the recorder is
  // dropped is written then, without a word on failure.
  Status finish() { return cache_.finish(); }

 private:
  VaultPaths paths_;
  DataFolderFence fence_;
  HashCacheStore cache_;
  bool repo_settings_checked_ = false;
};

// Recorder(paths, RecorderUse::single).record(...).
Result<bool> record_file(const VaultPaths& paths, const std::filesystem::path& path,
                         std::string_view source, const std::optional<std::string>& note,
                         RecordShortcut shortcut = RecordShortcut::allowed);

}  // namespace tw
