// Watched folders: list, add with a scan, remove with the registry clean-up.
#include "app/commands/commands.h"
#include "app/commands/held_vault.h"
#include "base/utf8.h"
#include "core/lists/watch_list.h"
#include "core/record/watch_folders.h"

namespace tw::gui::cmd {

Answer watch_list(const CallArgs&, CallEnv&) {
  auto vault = open_vault();
  if (!vault) return ordered_json::array();
  auto list = load_watch_list(*vault);
  if (!list) return core_failure(list.error());
  ordered_json j = ordered_json::array();
  for (const std::string& folder : *list) j.push_back(lossy_utf8(folder));
  return j;
}

namespace {

ordered_json refused_list(const std::vector<RecordFailure>& refused) {
  ordered_json list = ordered_json::array();
  for (const RecordFailure& name : refused) {
    ordered_json f = ordered_json::object();
    f["path"] = lossy_utf8(name.path);
    f["reason"] = lossy_utf8(name.reason);
    list.push_back(std::move(f));
  }
  return list;
}

}  // namespace

Answer watch_add(const CallArgs& args, CallEnv&) {
  auto path = args.text("path");
  if (!path) return refused(path.error());
  auto vault = open_held_vault();
  if (!vault) return core_failure(vault.error());
  auto added = watch_dir(*vault, fs::path(*path));
  if (!added) return held_vault_failure(*vault, added.error());
  // Every watched folder is scanned, so a repeated add also catches up.
  auto report = scan_watched_dirs(*vault);
  if (!report) return held_vault_failure(*vault, report.error());
  if (!report->incomplete.empty()) return held_vault_failure(*vault, Error(report->incomplete));
  ordered_json j = ordered_json::object();
  j["added"] = *added;
  j["registered"] = report->registered;
  j["recorded"] = report->recorded;
  j["unchanged"] = report->unchanged;
  j["errors"] = report->errors;
  // A failed recording is only counted: a later scan retries it. A name
  // that can never be recorded is named, with the reason, as nothing retries it.
  j["refused"] = refused_list(report->refused);
  return j;
}

Answer watch_remove(const CallArgs& args, CallEnv&) {
  auto path = args.text("path");
  if (!path) return refused(path.error());
  auto vault = open_held_vault();
  if (!vault) return core_failure(vault.error());
  auto dropped = unwatch_folder(*vault, fs::path(*path));
  if (!dropped) return held_vault_failure(*vault, dropped.error());
  if (!*dropped) return false;
  return true;
}

}  // namespace tw::gui::cmd
