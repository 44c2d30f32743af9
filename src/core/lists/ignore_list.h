// The names left out below watched folders at any depth: the list in
// config.toml's [watch] section, its normal form and the path test.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

// Used whenever the settings file cannot be read or parsed.
inline constexpr std::array<std::string_view, 6> BUILTIN_IGNORE_NAMES = {
    "node_modules", ".obsidian", ".trash", ".git", "AppData", "$RECYCLE.BIN"};

// Normal forms of ignore names.
using IgnoreSet = std::unordered_set<std::string>;

// Trailing "/" and "\" removed, then Unicode white space at both ends, then
// full Unicode lower-casing.
std::string normalize_ignore_name(std::string_view name);

// The normal forms of the names `ignore_list` shows: the built-in names when
// the file cannot be read or parsed or never wrote the section. Never fails.
IgnoreSet load_ignore_set(const VaultPaths& paths);

// True when the lower-cased name `component` is in `set`; names that are not
// UTF-8 are never ignored.
bool is_ignored_component(std::string_view component, const IgnoreSet& set);

// True when any component of `path` is in `set`.
bool is_ignored_path(const std::filesystem::path& path, const IgnoreSet& set);

// The list as written in the file, in file order, for showing and editing;
// the built-in names when the file cannot be read or parsed, or when it holds
// no "[watch]" text and no names. Never fails.
std::vector<std::string> ignore_list(const VaultPaths& paths);

// Replaces [watch] ignore in config.toml with `names` and rewrites the whole
// file in sorted form; a file that cannot be read or parsed is left alone.
Status write_ignore_list(const VaultPaths& paths, const std::vector<std::string>& names);

// Removes every entry of `names` whose normal form is `normal`; returns how
// many were removed.
size_t remove_ignore_name(std::vector<std::string>& names, std::string_view normal);

}  // namespace tw
