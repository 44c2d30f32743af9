/*
 * Reads and changes the names that file walks skip, kept as the `ignore` array of the settings
 * file's [watch] table, and falls back to the built-in names whenever no list can be had. Names
 * are compared in normal form: trailing slashes and backslashes cut, then blanks trimmed, then
 * lower-cased in full. load_ignore_set builds its set from ignore_list, and the path checks
 * lower-case each component and look it up there. write_ignore_list parses the whole TOML
 * document, replaces only the array and writes the file anew.
 */
#include "core/lists/ignore_list.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <optional>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/lists/settings.h"
#include "core/support/toml_writer.h"
#include "platform/files.h"
#include "platform/lower_case.h"

namespace tw {
namespace {

// The settings file as UTF-8 text, or nothing when it cannot be had.
std::optional<std::string> config_text(const VaultPaths& paths) {
  auto text = platform::read_file(paths.config);
  // Text that is not valid UTF-8 counts as unreadable, so ignore_list falls back to the built-in
  // names.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::vector<std::string> builtin_names() {
  return {BUILTIN_IGNORE_NAMES.begin(), BUILTIN_IGNORE_NAMES.end()};
}

std::string_view strip_trailing_separators(std::string_view name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  return name;
}

std::string parse_error_text(const toml::parse_error& error) {
  const toml::source_position& at = error.source().begin;
  return fmt::format("{} at line {} column {}", error.description(), at.line, at.column);
}

}  // namespace

// Example: "Build /" loses its slash to "Build ", is trimmed to "Build", then lower-cased to
// "build".
std::string normalize_ignore_name(std::string_view name) {
  // Separators go before the blanks: "x/ " keeps its slash.
  return platform::to_lower_full(trim_white_space(strip_trailing_separators(name)));
}

IgnoreSet load_ignore_set(const VaultPaths& paths) {
  // The walks ignore exactly what `ignore list` shows: a file without the
  // section (missing, empty, or never given one) means the built-in names.
  IgnoreSet set;
  for (const std::string& name : ignore_list(paths)) set.insert(normalize_ignore_name(name));
  return set;
}

bool is_ignored_component(std::string_view component, const IgnoreSet& set) {
  // An empty set matches nothing, and a component that is not valid UTF-8 is never matched.
  if (set.empty() || !is_valid_utf8(component)) return false;
  return set.count(platform::to_lower_full(component)) > 0;
}

bool is_ignored_path(const std::filesystem::path& path, const IgnoreSet& set) {
  if (set.empty()) return false;
  for (const std::filesystem::path& component : path) {
    // Empty components, such as the one iteration yields for a trailing separator, are skipped.
    if (component.empty()) continue;
    if (is_ignored_component(component.native(), set)) return true;
  }
  return false;
}

std::vector<std::string> ignore_list(const VaultPaths& paths) {
  auto text = config_text(paths);
  if (!text) return builtin_names();
  auto view = read_ignore_view(*text);
  if (!view) return builtin_names();
  // The names are returned as stored; only load_ignore_set and remove_ignore_name normalize them.
  if (!view->empty()) return std::move(*view);
  // An emptied list is shown as empty only when the file has the section in
  // its usual form; otherwise the user never wrote one.
  if (text->find("[watch]") != std::string::npos) return {};
  // Also reached for an empty list written in another form, such as "watch.ignore = []", since
  // only the literal "[watch]" is searched for.
  return builtin_names();
}

Status write_ignore_list(const VaultPaths& paths, const std::vector<std::string>& names) {
  auto read = platform::read_file(paths.config);
  if (!read) return std::move(read).error().context("读 config.toml 失败");
  std::string_view text = *read;
  if (!is_valid_utf8(text)) {
    return Error("stream did not contain valid UTF-8").context("读 config.toml 失败");
  }
  // A leading UTF-8 byte-order mark is dropped before parsing and is not written back.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return Error(parse_error_text(parsed.error())).context("config.toml 解析失败");
  toml::table doc = std::move(parsed).table();

  toml::node* watch = doc.get("watch");
  if (watch == nullptr) watch = &doc.insert_or_assign("watch", toml::table{}).first->second;
  toml::table* section = watch->as_table();
  // A `watch` that is present but not a table, such as "watch = 1", is an error and nothing is
  // written.
  if (section == nullptr) return Error("config.toml 的 [watch] 不是表");

  // The names go in as given, not normalized, replacing any earlier array.
  toml::array ignore;
  for (const std::string& name : names) ignore.push_back(name);
  section->insert_or_assign("ignore", std::move(ignore));

  auto rendered = render_toml(doc);
  if (!rendered) return std::move(rendered).error().context("序列化 config 失败");
  return platform::write_file_atomic(paths.config, *rendered).context("写 config.toml 失败");
}

size_t remove_ignore_name(std::vector<std::string>& names, std::string_view normal) {
  // Only the list side is normalized, so `normal` must already be in normal form; every matching
  // entry is removed and their count returned.
  return std::erase_if(
      names, [&](const std::string& name) { return normalize_ignore_name(name) == normal; });
}

}  // namespace tw
