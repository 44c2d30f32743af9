#include "core/vault/vault_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/test_support.h"

namespace tw {
namespace {

using test::Sandbox;

bool folder_is_empty(const fs::path& dir) {
  return fs::directory_iterator(dir) == fs::directory_iterator();
}

TEST(DataDirTest, TarnwickHomeIsUsedExactlyAsSet) {
  Sandbox box;
  // The home folder holds a data folder that must not be looked at.
  fs::create_directories(box.home() / ".tarnwick");
  const std::vector<std::string> values = {"/no/such/folder", "relative/data", " padded ",
                                           "/x/../y/", ""};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    box.env().set("TARNWICK_HOME", value);
    EXPECT_EQ(data_dir().native(), value);
  }
}

TEST(DataDirTest, TarnwickHomeNeedsNoHomeFolder) {
  Sandbox box;
  box.env().unset("HOME");
  box.env().unset("USERPROFILE");
  EXPECT_EQ(data_dir(), box.data());
}

TEST(DataDirTest, UserProfileComesBeforeHome) {
  Sandbox box;
  box.env().unset("TARNWICK_HOME");
  const fs::path profile = box.root() / "profile";
  fs::create_directories(profile);
  fs::create_directories(box.home() / ".tarnwick");
  box.env().set("USERPROFILE", profile.string());
  EXPECT_EQ(data_dir(), profile / ".tarnwick");
  box.env().unset("USERPROFILE");
  EXPECT_EQ(data_dir(), box.home() / ".tarnwick");
}

// Which entries the home folder holds, and which of them is the data folder.
struct HomeCase {
  const char* label;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::string expected;
};

TEST(DataDirTest, PrefersTheCurrentFolderThenTheFormerOne) {
  const std::vector<HomeCase> cases = {
      {"both", {".tarnwick", ".ombrel"}, {}, ".tarnwick"},
      {"only former", {".ombrel"}, {}, ".ombrel"},
      {"only current", {".tarnwick"}, {}, ".tarnwick"},
      {"neither", {}, {}, ".tarnwick"},
      {"current is a plain file", {".ombrel"}, {".tarnwick"}, ".tarnwick"},
      {"former is a plain file", {}, {".ombrel"}, ".ombrel"},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    box.env().unset("TARNWICK_HOME");
    for (const std::string& name : c.folders) fs::create_directories(box.home() / name);
    for (const std::string& name : c.files) test::write_text(box.home() / name, "x");
    EXPECT_EQ(data_dir(), box.home() / c.expected);
  }
}

TEST(DataDirTest, CreatesNothingAndCachesNothing) {
  Sandbox box;
  box.env().unset("TARNWICK_HOME");
  EXPECT_EQ(data_dir(), box.home() / ".tarnwick");
  EXPECT_TRUE(folder_is_empty(box.home()));

  fs::create_directories(box.home() / ".ombrel");
  EXPECT_EQ(data_dir(), box.home() / ".ombrel");
  fs::create_directories(box.home() / ".tarnwick");
  EXPECT_EQ(data_dir(), box.home() / ".tarnwick");
}

TEST(DataDirTest, MissingHomeFolderEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No sandbox: the child that runs the test again ends inside it, and would
  // leave its folder behind.
  test::ScopedEnv env;
  env.unset("TARNWICK_HOME");
  env.unset("USERPROFILE");
  env.unset("HOME");
  EXPECT_EXIT((void)data_dir(), testing::ExitedWithCode(101),
              testing::HasSubstr("无法定位用户目录(USERPROFILE/HOME)"));
}

TEST(VaultPathsTest, NamesTheFilesOfTheLayout) {
  const VaultPaths p = vault_paths("rel/data");
  EXPECT_EQ(p.root, fs::path("rel/data"));
  EXPECT_EQ(p.repo, fs::path("rel/data/vault.fossil"));
  EXPECT_EQ(p.checkout, fs::path("rel/data/checkout"));
  EXPECT_EQ(p.hashcache, fs::path("rel/data/hashcache.json"));
  EXPECT_EQ(p.registry, fs::path("rel/data/registry.json"));
  EXPECT_EQ(p.config, fs::path("rel/data/config.toml"));
  EXPECT_EQ(p.watch, fs::path("rel/data/watch.json"));
  EXPECT_EQ(p.index, fs::path("rel/data/index.db"));
}

TEST(VaultPathsTest, OpenFailsWithoutTheRepository) {
  Sandbox box;
  // A missing folder, then an existing one without vault.fossil.
  for (bool make_folder : {false, true}) {
    SCOPED_TRACE(make_folder);
    if (make_folder) fs::create_directories(box.data() / "checkout");
    auto opened = open_vault();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(
        opened.error().chain(),
        std::vector<std::string>{"vault 不存在(" + box.data().string() + "),请先 tarnwick init"});
  }
}

// A data folder that is there but cannot be looked into is named for what
// it is: `init` could not mend it.
TEST(VaultPathsTest, OpenFailsUnderAPlainFileNamedLikeTheDataFolder) {
  Sandbox box;
  box.env().unset("TARNWICK_HOME");
  test::write_text(box.home() / ".tarnwick", "not a folder");
  auto opened = open_vault();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().render(), "数据目录不是文件夹:" + (box.home() / ".tarnwick").string());
}

TEST(VaultPathsTest, OpenOfAFolderThisUserMayNotEnterSaysSo) {
  Sandbox box;
  // The way in open to everyone but the data folder itself.
  fs::permissions(box.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  test::write_text(box.data() / "vault.fossil", "");
  fs::permissions(box.data(), fs::perms::none);
  auto failure = test::as_unprivileged_user([&]() -> std::string {
    auto opened = open_vault();
    if (opened) return "opened";
    const std::string want = "无法访问数据目录:" + box.data().string() + ": Permission denied";
    return opened.error().render() == want ? "" : opened.error().render();
  });
  fs::permissions(box.data(), fs::perms::owner_all);
  if (!failure) GTEST_SKIP() << "cannot run as another user here";
  EXPECT_EQ(*failure, "");
}

TEST(VaultPathsTest, OpenNeedsOnlyTheRepositoryFile) {
  Sandbox box;
  test::write_text(box.data() / "vault.fossil", "");
  auto opened = open_vault();
  ASSERT_TRUE(opened.ok()) << opened.error().render();
  EXPECT_EQ(opened->root, box.data());
  EXPECT_EQ(opened->repo, box.data() / "vault.fossil");
}

// Held, the paths reach the folder through its descriptor; people are shown
// its name, and only the descriptor's own path is replaced, not a longer
// number that starts alike.
TEST(VaultPathsTest, HeldPathsReachTheFolderAndShowItsName) {
  Sandbox box;
  fs::create_directories(box.data());
  test::write_text(box.data() / "vault.fossil", "");
  auto held = hold_vault(vault_paths(box.data()));
  ASSERT_TRUE(held) << held.error().render();
  EXPECT_TRUE(held->held);
  EXPECT_EQ(held->named, box.data());
  EXPECT_EQ(held->root.string().rfind("/proc/self/fd/", 0), 0u) << held->root;
  EXPECT_EQ(held->repo, held->root / "vault.fossil");
  EXPECT_EQ(held->shown(held->checkout / "a.md"), box.data() / "checkout" / "a.md");
  const std::string reach = held->root.string();
  EXPECT_EQ(held->shown_text("写影子失败:" + reach + "/checkout/a.md (" + reach + ")"),
            "写影子失败:" + box.data().string() + "/checkout/a.md (" + box.data().string() + ")");
  EXPECT_EQ(held->shown_text(reach + "7/x"), reach + "7/x");
  const Error shown = held->shown(Error("inner " + reach + "/lock").context("outer"));
  EXPECT_EQ(shown.render(), "outer: inner " + box.data().string() + "/lock");
  // Names only: nothing to show otherwise.
  const VaultPaths names = vault_paths(box.data());
  EXPECT_EQ(names.named, box.data());
  EXPECT_EQ(names.shown(names.repo), names.repo);
}

// TARNWICK_HOME set empty names the working folder: its files are shown by
// their bare names, as the names-only paths join them.
TEST(VaultPathsTest, AnEmptyNameShowsBareFileNames) {
  Sandbox box;
  fs::create_directories(box.data());
  test::write_text(box.data() / "vault.fossil", "");
  const test::WorkingFolder in_data(box.data());
  auto held = hold_vault(vault_paths(""));
  ASSERT_TRUE(held) << held.error().render();
  EXPECT_EQ(held->shown(held->root / "lock"), fs::path("lock"));
  EXPECT_EQ(held->shown_text("等待 (" + (held->root / "lock").string() + ")"), "等待 (lock)");
}

TEST(VaultPathsTest, AFolderWithoutTheRepositoryIsNotHeld) {
  Sandbox box;
  fs::create_directories(box.data());
  auto held = hold_vault(vault_paths(box.data()));
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().render(), "vault 不存在(" + box.data().string() + "),请先 tarnwick init");
}

}  // namespace
}  // namespace tw
