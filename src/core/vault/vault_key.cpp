/*
 * Turns an absolute document path into the repository key that names it and back again, and places
 * the document's copy in the checkout under that key's Fossil name. Keys are built only from the
 * path's text, split at "/", so "/a//b" and "/a/b" give one key; abs_path resolves a path
 * beforehand when needed. is_supported_text decides on the last name alone.
 */
#include "core/vault/vault_key.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <vector>

#include "base/path_text.h"
#include "base/utf8.h"
#include "core/vault/fossil_name.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tw {
namespace {

// The names of a path between its "/" separators, empty names dropped.
std::vector<std::string_view> split_names(std::string_view s) {
  // "/a//b/" gives {"a","b"}: empty names from doubled or trailing slashes are skipped, and
  // letting start reach size keeps a final name without a slash after it.
  std::vector<std::string_view> names;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t slash = s.find('/', start);
    const size_t end = slash == std::string_view::npos ? s.size() : slash;
    if (end > start) names.push_back(s.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return names;
}

// Only A to Z are folded, so any other byte must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Result<fs::path> abs_path(const fs::path& p) {
  if (auto canon = platform::canonical(p)) return canon;
  if (p.empty()) return Error("cannot make an empty path absolute");
  if (p.is_absolute()) return p.lexically_normal();
  TW_TRY_ASSIGN(auto cwd, platform::current_dir());
  return (cwd / p).lexically_normal();
}

Result<std::string> vault_key(const VaultPaths&, const fs::path& p) {
  const std::string& text = p.native();
  if (text.empty() || text[0] != '/') {
    return Error(fmt::format("需要绝对路径:{}", path_text(p)));
  }
  std::string key;
  size_t parts = 0;
  // "/home/./a.md" gives "home/a.md", while "/a.md" has a single name and is refused below.
  for (std::string_view name : split_names(text)) {
    if (name == ".") continue;
    if (name == "..") return Error(fmt::format("需要绝对路径:{}", path_text(p)));
    if (!is_valid_utf8(name) || name.find('\\') != std::string_view::npos) {
      return Error(fmt::format("无法映射路径:{}", path_text(p)));
    }
    if (parts++ > 0) key += '/';
    key.append(name);
  }
  if (parts < 2) return Error(fmt::format("无法映射路径:{}", path_text(p)));
  return key;
}

Result<std::string> storable_vault_key(const VaultPaths& paths, const fs::path& p) {
  auto key = vault_key(paths, p);
  if (!key) return key;
  // Runs only on a key vault_key accepted; its own error replaces the key.
  TW_TRY(storable_fossil_name(*key));
  return key;
}

fs::path shadow_path(const VaultPaths& paths, const std::string& key) {
  return paths.checkout / fossil_name(key);
}

fs::path key_to_path(const std::string& key) {
  return fs::path("/" + key);
}

bool is_supported_text(const fs::path& p) {
  static constexpr std::array<std::string_view, 10> kExtensions = {
      "md", "txt", "log", "csv", "tsv", "json", "ini", "yaml", "yml", "xml"};
  // "dir/notes.MD/." ends in "notes.MD", and its "MD" matches "md".
  std::vector<std::string_view> names = split_names(p.native());
  // "." parts inside a path do not name anything.
  while (!names.empty() && names.back() == ".") names.pop_back();
  if (names.empty()) return false;
  const std::string_view name = names.back();
  if (name == "..") return false;
  const size_t dot = name.rfind('.');
  // A name whose only dot leads it, as ".md", has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  for (std::string_view e : kExtensions) {
    if (iequals_ascii(ext, e)) return true;
  }
  return false;
}

}  // namespace tw
