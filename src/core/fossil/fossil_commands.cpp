#include "core/fossil/fossil_commands.h"

#include <fmt/format.h>

#include <ctime>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/fossil/fossil_answer.h"
#include "core/fossil/fossil_runner.h"
#include "core/fossil/vault_user.h"
#include "core/vault/fossil_name.h"
#include "platform/process.h"

namespace tw {
namespace {

Status discard_output(Result<std::string> r) {
  TW_TRY(std::move(r));
  return ok();
}

// Standard error without SQLite's notices: "SQLITE_NOTICE(…): recovered …"
// reports a repair SQLite made (the journal of a killed writer rolled
// back), not a failure of the query.
std::string without_sqlite_notices(std::string_view err) {
  std::string kept;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string_view::npos) end = err.size();
    const std::string_view line = err.substr(start, end - start);
    if (!line.starts_with("SQLITE_NOTICE")) {
      kept.append(line);
      kept += '\n';
    }
    start = end + 1;
  }
  return kept;
}

// Fossil refuses to write in the name of a login its repository does not
// know ("cannot determine user"): writes name the vault's own user, so any
// login records. Without one, Fossil asks the environment as before.
void append_vault_user(std::vector<std::string>& args, const fs::path& folder) {
  if (auto user = vault_fossil_user(folder)) {
    args.push_back("--user");
    args.push_back(std::move(*user));
  }
}

}  // namespace

std::string key_to_native_path(const std::string& key) {
  return "./" + fossil_name(key);
}

Status fossil_add(const fs::path& folder, const std::string& file) {
  // Names such as "con" or "aux.md" are reserved only on Windows; Fossil
  // refuses them everywhere unless told otherwise.
  return discard_output(fossil_run(folder, {"add", "--allow-reserved", file}));
}

Status fossil_rm(const fs::path& folder, const std::string& file) {
  return discard_output(fossil_run(folder, {"rm", file}));
}

Status fossil_init_repo(const fs::path& folder, const std::string& repo) {
  return discard_output(fossil_run(folder, {"init", repo}));
}

Status fossil_open_checkout(const fs::path& folder, const std::string& repo) {
  return discard_output(fossil_run(folder, {"open", repo, "--force"}));
}

Status fossil_tag_add(const fs::path& folder, TagForm form, const std::string& tag,
                      const std::string& checkin, const std::optional<std::string>& value) {
  std::vector<std::string> args = {"tag", "add"};
  append_vault_user(args, folder);
  if (form == TagForm::raw) args.push_back("--raw");
  args.push_back(tag);
  args.push_back(checkin);
  if (value) args.push_back(*value);
  return discard_output(fossil_run(folder, args));
}

Status fossil_tag_cancel(const fs::path& folder, TagForm form, const std::string& tag,
                         const std::string& checkin) {
  std::vector<std::string> args = {"tag", "cancel"};
  append_vault_user(args, folder);
  if (form == TagForm::raw) args.push_back("--raw");
  args.push_back(tag);
  args.push_back(checkin);
  return discard_output(fossil_run(folder, args));
}

Result<std::string> fossil_cat(const fs::path& folder, const std::string& file,
                               const std::optional<std::string>& version) {
  std::vector<std::string> args = {"cat", file};
  if (version) {
    args.push_back("-r");
    args.push_back(*version);
  }
  return fossil_run_bytes(folder, args);
}

std::string rfc3339_utc_millis(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Truncated towards the past, also before 1970 (duration_cast would cut
  // towards 1970 and show an earlier instant one millisecond later).
  const auto ms = floor<milliseconds>(t.time_since_epoch());
  const auto secs = floor<seconds>(ms);
  const int64_t frac = (ms - secs).count();
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

Result<std::string> fossil_commit(
    const fs::path& folder, const std::string& file, const std::string& message,
    const std::optional<std::chrono::system_clock::time_point>& date) {
  return fossil_commit_as(folder, vault_fossil_user(folder), file, message, date);
}

Result<std::string> fossil_commit_as(
    const fs::path& folder, const std::optional<std::string>& user, const std::string& file,
    const std::string& message, const std::optional<std::chrono::system_clock::time_point>& date) {
  std::vector<std::string> args = {"commit"};
  if (user) {
    args.push_back("--user");
    args.push_back(*user);
  }
  args.push_back("--no-warnings");
  if (date) {
    args.push_back("--date-override");
    args.push_back(rfc3339_utc_millis(*date));
  }
  args.push_back("--allow-older");
  args.push_back("-m");
  args.push_back(message);
  args.push_back(file);
  TW_TRY_ASSIGN(auto out, fossil_command(folder, args));

  // The id may stand in either stream. Fossil prints it before its final
  // COMMIT, which can still fail (a full disk) and roll everything back: only
  // a clean exit makes the printed id a stored version.
  const std::string text = lossy_utf8(out.out) + lossy_utf8(out.err);
  if (out.exit_code != 0) {
    const std::string err = lossy_utf8(out.err);
    std::string_view why = trim_white_space(err);
    if (why.empty()) why = trim_white_space(text);
    return Error(error_kind_of(fossil_answer(args, out.exit_code, out.out, out.err)),
                 fmt::format("fossil commit 失败: {}", why));
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view kPrefix = "New_Version:";
    if (line.size() >= kPrefix.size() && line.substr(0, kPrefix.size()) == kPrefix) {
      return std::string(trim_white_space(line.substr(kPrefix.size())));
    }
    start = end + 1;
  }
  return Error(fmt::format("fossil 未返回新版本号:{}", trim_white_space(text)));
}

Result<std::string> fossil_sql(const fs::path& folder, const std::string& query) {
  TW_TRY_ASSIGN(auto out,
                fossil_command(folder, {"sql", "--readonly", "-list", "-separator", "|", query}));
  const std::string err = without_sqlite_notices(out.err);
  if (out.exit_code != 0 || !err.empty()) {
    return Error(fmt::format("fossil sql 失败: {}", trim_white_space(lossy_utf8(err))));
  }
  return lossy_utf8(out.out);
}

Result<std::string> fossil_annotate(const fs::path& folder, const std::string& file) {
  return fossil_run(folder, {"annotate", file});
}

Status fossil_ui(const fs::path& folder) {
  auto code = platform::run_inherited(fossil_child(folder, {"ui"}));
  if (!code) return std::move(code).error().context("启动 fossil ui 失败");
  if (*code != 0) return Error("fossil ui 异常退出");
  return ok();
}

}  // namespace tw
