// Finding a sibling program of ours: beside the running executable first,
// then in the folders of PATH. Nothing is cached, so a program moved or
// installed meanwhile is found by the next search.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tw::platform {

// `name` in the running executable's folder when that is a regular file
// (links followed) this process may execute; else the first such file in
// the folders of PATH, split on ":", an empty element naming the current folder
// ("./name", so that a spawn never looks the bare name up again). Nothing
// when neither holds one, also when PATH is not set. Never fails.
std::optional<std::filesystem::path> find_sibling_program(std::string_view name);

// The first such file `name` in `folders`, a list in PATH's form (split on
// ":", an empty element naming the current folder as "./name").
std::optional<std::filesystem::path> find_in_folders(std::string_view folders,
                                                     std::string_view name);

}  // namespace tw::platform
