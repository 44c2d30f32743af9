/*
 * Dates a new commit of one document so that its versions never go back in time. commit_date reads
 * the newest version's time from the repository and hands it on to commit_date_after.
 */
#include "core/record/commit_date.h"

#include "core/fossil/repository_db.h"

namespace tw {

std::optional<std::chrono::system_clock::time_point> commit_date(
    const VaultPaths& paths, const std::string& key,
    std::optional<std::chrono::system_clock::time_point> wanted) {
  using namespace std::chrono;
  auto repo = RepositoryDb::open(paths);
  // A repository that cannot be opened, or one with no version of the key, leaves wanted
  // unchanged.
  if (!repo) return wanted;
  auto newest = repo->newest_version_time(key);
  if (!newest) return wanted;
  return commit_date_after(*newest, wanted);
}

std::optional<std::chrono::system_clock::time_point> commit_date_after(
    std::optional<std::chrono::system_clock::time_point> newest,
    std::optional<std::chrono::system_clock::time_point> wanted) {
  using namespace std::chrono;
  if (!newest) return wanted;
  // Fossil is given whole milliseconds.
  const auto t = floor<milliseconds>(wanted.value_or(system_clock::now()));
  // For example, newest at 10:00:00.500 and wanted at 10:00:00.400 give 10:00:00.501. A missing
  // wanted date is compared as now, and it stays missing when that is later.
  if (t > *newest) return wanted;
  return *newest + milliseconds(1);
}

}  // namespace tw
