// Every Fossil operation of the system, with its exact command line.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tw {

namespace fs = std::filesystem;

// The argument naming a document to Fossil inside the checkout: "./" + its
// Fossil name, so that a name starting with "-" is never read as an option.
std::string key_to_native_path(const std::string& key);

Status fossil_add(const fs::path& folder, const std::string& file);
Status fossil_rm(const fs::path& folder, const std::string& file);
// Creates a repository; its output (it holds the admin password) is dropped.
Status fossil_init_repo(const fs::path& folder, const std::string& repo);
Status fossil_open_checkout(const fs::path& folder, const std::string& repo);

enum class TagForm { prefixed, raw };
Status fossil_tag_add(const fs::path& folder, TagForm form, const std::string& tag,
                      const std::string& checkin, const std::optional<std::string>& value);
Status fossil_tag_cancel(const fs::path& folder, TagForm form, const std::string& tag,
                         const std::string& checkin);

// The stored bytes of `file`, at `version` when given.
Result<std::string> fossil_cat(const fs::path& folder, const std::string& file,
                               const std::optional<std::string>& version);

// Commits `file` and returns the new version id. A non-zero exit is
// "fossil commit 失败: {}" with Fossil's message, even after a printed id,
// of the kind fossil_answer gives ("nothing has changed": nothing_changed);
// a clean exit without an id is
// "fossil 未返回新版本号:{}". Every commit allows an older date, so a clock that stepped back
// never stops recording.
Result<std::string> fossil_commit(const fs::path& folder, const std::string& file,
                                  const std::string& message,
                                  const std::optional<std::chrono::system_clock::time_point>& date);
// The same in the name of `user`, the vault's Fossil user as the caller read
// it (none: Fossil asks the environment).
Result<std::string> fossil_commit_as(
    const fs::path& folder, const std::optional<std::string>& user, const std::string& file,
    const std::string& message, const std::optional<std::chrono::system_clock::time_point>& date);

// A read-only query; rows as "|"-separated lines. Fossil exits 0 on SQL
// errors, so any output on standard error is a failure.
Result<std::string> fossil_sql(const fs::path& folder, const std::string& query);

Result<std::string> fossil_annotate(const fs::path& folder, const std::string& file);

// Fossil's own web interface in the foreground, sharing the console.
Status fossil_ui(const fs::path& folder);

// UTC in RFC 3339 form with milliseconds (truncated) and "Z".
std::string rfc3339_utc_millis(std::chrono::system_clock::time_point t);

}  // namespace tw
