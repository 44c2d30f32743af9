#include "app/update/installed_form.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/user_config.h"

namespace tw::gui::update {
namespace {

// The longest path the system accepts; a longer file names no folder.
constexpr size_t kMaxPathBytes = 4096;

}  // namespace

std::filesystem::path install_dir_file(const std::filesystem::path& config_dir) {
  return config_dir / "tarnwick" / "InstallDir";
}

bool installed_form() {
  auto exe = platform::self_exe_path();
  if (!exe) return false;
  auto program = platform::canonical(*exe);
  if (!program || !program->has_parent_path()) return false;
  const std::filesystem::path program_dir = program->parent_path();

  auto config = platform::user_config_dir();
  if (!config) return false;
  auto text = platform::read_file_prefix(install_dir_file(*config), kMaxPathBytes + 1);
  if (!text || text->size() > kMaxPathBytes) return false;
  std::string recorded = std::move(*text);
  while (!recorded.empty() && recorded.back() == '\0') recorded.pop_back();
  // A file written as a line of text ends with one line feed.
  if (recorded.ends_with('\n')) recorded.pop_back();
  if (recorded.empty() || recorded.front() != '/') return false;
  auto install_dir = platform::canonical(recorded);
  if (!install_dir) return false;
  return install_dir->native() == program_dir.native();
}

}  // namespace tw::gui::update
