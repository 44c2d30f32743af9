// Installed or portable: the InstallDir file against the running program's
// folder (here the test program's).
#include "app/update/installed_form.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "support/test_support.h"

namespace tw::gui::update {
namespace {

using namespace tw::test;

// XDG_CONFIG_HOME points at a sandbox folder, so install_dir_file(config) is the file
// installed_form() reads. program_dir is canonical, so the symlink case and the "/../" case can
// only pass if the file's content is resolved before it is compared.
TEST(InstalledForm, TrueOnlyWhenInstallDirNamesTheProgramsFolder) {
  Sandbox sb;
  const fs::path config = sb.root() / "xdg-config";
  sb.env().set("XDG_CONFIG_HOME", config.string());
  const fs::path program_dir = fs::canonical(*platform::self_exe_path()).parent_path();
  const fs::path link = sb.root() / "link-to-program-dir";
  // A directory symlink to the program's folder. The cases below expect it to count as that
  // folder.
  fs::create_directory_symlink(program_dir, link);
  const fs::path file = install_dir_file(config);
  fs::create_directories(file.parent_path());

  // With the file's folder made but no file in it, the answer is false.
  EXPECT_FALSE(installed_form()) << "no file";
  // As the table shows, one trailing slash, one trailing newline or trailing NUL bytes are
  // tolerated. A trailing space, two newlines, the parent, a sibling with a suffix, empty text, a
  // missing path, a relative path and 5000 slashes are all refused.
  const std::pair<std::string, bool> cases[] = {
      {program_dir.string(), true},
      {program_dir.string() + "/", true},
      {program_dir.string() + "\n", true},
      {program_dir.string() + std::string(3, '\0'), true},
      {link.string(), true},
      {program_dir.string() + "/../" + program_dir.filename().string(), true},
      {program_dir.parent_path().string(), false},
      {program_dir.string() + "-not", false},
      {program_dir.string() + " ", false},
      {program_dir.string() + "\n\n", false},
      {"", false},
      {(sb.root() / "gone").string(), false},
      {fs::relative(program_dir).string(), false},
      {std::string(5000, '/'), false},
  };
  for (const auto& [content, expected] : cases) {
    // Each case overwrites the same file, so only the current content is judged.
    write_text(file, content);
    EXPECT_EQ(installed_form(), expected) << escaped(content);
  }
  // Paths are compared exactly, letter case included.
  std::string upper = program_dir.string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // This runs only when upper-casing changed the text and that path does not exist, so a file
  // system that ignores case cannot make the check meaningless.
  if (upper != program_dir.string() && !fs::exists(upper)) {
    write_text(file, upper);
    EXPECT_FALSE(installed_form());
  }
}

// With XDG_CONFIG_HOME unset, the file is looked for under the home folder's .config.
TEST(InstalledForm, ReadsTheFileUnderTheHomeConfigFolderWithoutXdgConfigHome) {
  Sandbox sb;
  sb.env().unset("XDG_CONFIG_HOME");
  const fs::path file = install_dir_file(sb.home() / ".config");
  fs::create_directories(file.parent_path());
  write_text(file, fs::canonical(*platform::self_exe_path()).parent_path().string());
  EXPECT_TRUE(installed_form());
  // A relative XDG_CONFIG_HOME is expected to be passed over, so the same home-based file is still
  // found.
  sb.env().set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_TRUE(installed_form());
}

}  // namespace
}  // namespace tw::gui::update
