/*
 * Builds the rows for the two listings from the index cache. list_file_rows copies the file list
 * out inside read_index, then loads the registry to learn which keys are deleted, and filters and
 * shapes each row. index_versions_of copies one key's versions out the same way, then splits each
 * comment into source and note and numbers the versions.
 */
#include "core/history/listings.h"

#include <set>

#include "core/fossil/checkin_comment.h"
#include "core/history/index_cache.h"
#include "core/history/index_reader.h"
#include "core/lists/registry.h"
#include "core/vault/vault_key.h"

namespace tw {
namespace {

// For "notes/a/b.txt" this gives "b.txt"; a key without '/' is returned whole.
std::string last_name(const std::string& key) {
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// The keys of the registry's full entries marked deleted; a bare path never
// counts, and a path without a key is skipped.
std::set<std::string> deleted_keys(const VaultPaths& paths, const std::vector<RegEntry>& entries) {
  std::set<std::string> keys;
  for (const RegEntry& e : entries) {
    if (e.form != RegEntry::Form::full || !e.deleted) continue;
    if (auto key = vault_key(paths, fs::path(e.path))) keys.insert(std::move(*key));
  }
  return keys;
}

}  // namespace

Result<std::vector<FileRow>> list_file_rows(bool include_hidden) {
  TW_TRY_ASSIGN(auto paths, open_vault());
  std::vector<IndexFileRow> files;
  // The connection is closed before anything else is read.
  TW_TRY(read_index(paths, [&](SqliteDb& db) -> Status {
    TW_TRY_ASSIGN(auto list, index_file_list(db));
    files = std::move(list);
    return ok();
  }));
  TW_TRY_ASSIGN(auto registry, load_registry(paths));
  const std::set<std::string> deleted = deleted_keys(paths, registry);

  std::vector<FileRow> rows;
  rows.reserve(files.size());
  // The rows are moved out of `files`, which is not used again.
  for (IndexFileRow& f : files) {
    // A document whose versions are all hidden is left out unless hidden ones are asked for.
    if (!include_hidden && f.visible == 0) continue;
    FileRow row;
    row.name = last_name(f.key);
    row.last_epoch = f.last_epoch;
    row.versions = include_hidden ? f.versions : f.visible;
    // Looked up before the next line moves `f.key` out.
    row.deleted = deleted.contains(f.key);
    row.key = std::move(f.key);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::vector<VersionRow>> index_versions_of(const VaultPaths& paths, const std::string& key) {
  std::vector<IndexVersion> found;
  TW_TRY(read_index(paths, [&](SqliteDb& db) -> Status {
    TW_TRY_ASSIGN(auto versions, index_versions(db, key));
    found = std::move(versions);
    return ok();
  }));

  std::vector<VersionRow> rows;
  rows.reserve(found.size());
  const size_t n = found.size();
  // `i` runs over the versions newest first, which `seq` relies on.
  for (size_t i = 0; i < n; ++i) {
    IndexVersion& v = found[i];
    CommentParts parts = split_comment(v.comment);
    VersionRow row;
    row.uuid = std::move(v.uuid);
    row.epoch = v.epoch;
    // Counts down from the newest: with three versions the newest gets 3 and the oldest 1.
    row.seq = static_cast<uint32_t>(n - i);
    row.src = std::move(parts.source);
    row.note = std::move(parts.note);
    row.added = static_cast<uint32_t>(v.added);
    row.removed = static_cast<uint32_t>(v.removed);
    row.name = std::move(v.name);
    row.hidden = v.hidden;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tw
