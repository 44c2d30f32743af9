// Reading the desktop program's command line into its LaunchState: one path
// opens a document, two paths (or pieces that re-join into two) compare two
// files, --app and --theme take the next argument. Problems never stop the
// program; they are kept in the state's `error` for the page to show.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "app/command/launch_state.h"

namespace tw::gui {

// The launch state of `args` (the arguments after the program path, bytes as
// received). Reads file-system metadata only to decide a comparison.
LaunchState parse_launch_args(const std::vector<std::string>& args);

// A CompareTarget when `a` and `b` are both plain files (links followed),
// else the reason: "路径不存在: {}", "不支持比较文件夹,请选择两个文件" or
// "须为两个文件".
std::variant<CompareTarget, std::string> check_compare_paths(const std::string& a,
                                                             const std::string& b);

}  // namespace tw::gui
