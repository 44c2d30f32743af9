#include "platform/program_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/environment.h"
#include "platform/files.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// A regular file (a link is judged by its target) that this process may
// run: a file without the right to run it earlier in the search would
// otherwise hide a working program later on, and fail only when started.
bool is_program_file(const fs::path& candidate) {
  auto info = file_info(candidate);
  if (!info || info->kind != FileKind::regular) return false;
  return ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0;
}

// A failed look at our own path only sends the search on to PATH.
std::optional<fs::path> find_beside(std::string_view name) {
  auto exe = self_exe_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  fs::path candidate = exe->parent_path() / name;
  if (!is_program_file(candidate)) return std::nullopt;
  return candidate;
}

}  // namespace

std::optional<fs::path> find_sibling_program(std::string_view name) {
  if (auto beside = find_beside(name)) return beside;
  auto path = env_var("PATH");
  if (!path) return std::nullopt;
  return find_in_folders(*path, name);
}

std::optional<fs::path> find_in_folders(std::string_view folders, std::string_view name) {
  size_t start = 0;
  while (true) {
    const size_t colon = folders.find(':', start);
    const std::string_view entry =
        folders.substr(start, colon == std::string_view::npos ? colon : colon - start);
    fs::path candidate = fs::path(entry.empty() ? "." : entry) / name;
    if (is_program_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

}  // namespace tw::platform
