// The file list and the version list, both read through the index cache.
#include "app/commands/commands.h"
#include "core/history/listings.h"
#include "core/vault/vault_paths.h"

namespace tw::gui::cmd {
namespace {

// Keys are the page's camelCase names, and they stay in insertion order because ordered_json keeps
// that order.
ordered_json file_row_json(const FileRow& row) {
  ordered_json j = ordered_json::object();
  j["key"] = row.key;
  j["name"] = row.name;
  j["lastEpoch"] = row.last_epoch;
  j["versions"] = row.versions;
  j["deleted"] = row.deleted;
  return j;
}

ordered_json version_row_json(const VersionRow& row) {
  ordered_json j = ordered_json::object();
  j["uuid"] = row.uuid;
  j["epoch"] = row.epoch;
  j["seq"] = row.seq;
  j["src"] = row.src;
  j["note"] = json_or_null(row.note);
  j["added"] = row.added;
  j["removed"] = row.removed;
  j["name"] = json_or_null(row.name);
  j["hidden"] = row.hidden;
  return j;
}

}  // namespace

// includeHidden is required: a missing or non-boolean value refuses the call before any listing is
// read.
Answer list_files(const CallArgs& args, CallEnv&) {
  auto include_hidden = args.boolean("includeHidden");
  if (!include_hidden) return refused(include_hidden.error());
  auto rows = list_file_rows(*include_hidden);
  if (!rows) return core_failure(rows.error());
  // Because it starts as an empty array, a listing with no rows answers [] rather than null.
  ordered_json j = ordered_json::array();
  for (const FileRow& row : *rows) j.push_back(file_row_json(row));
  return j;
}

// Opens the vault here without holding it and passes it, with key, to index_versions_of; a failure
// in either step becomes a core failure without a key.
Answer list_versions(const CallArgs& args, CallEnv&) {
  auto key = args.text("key");
  if (!key) return refused(key.error());
  auto vault = open_vault();
  if (!vault) return core_failure(vault.error());
  auto rows = index_versions_of(*vault, *key);
  if (!rows) return core_failure(rows.error());
  ordered_json j = ordered_json::array();
  for (const VersionRow& row : *rows) j.push_back(version_row_json(row));
  return j;
}

}  // namespace tw::gui::cmd
