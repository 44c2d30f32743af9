// Registering single files and dropping the entries below a folder.
#include "core/record/registration.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "core/lists/registry.h"
#include "support/test_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(paths_.root); }
  TempDir tmp_;
  const fs::path root_ = fs::canonical(tmp_.path());
  VaultPaths paths_ = vault_paths(root_ / "data");
};

TEST_F(RegistrationTest, RegistersTheCanonicalPathOnce) {
  write_text(root_ / "n/a.md", "x");
  write_text(root_ / "n/A.md", "y");
  fs::create_symlink(root_ / "n", root_ / "link");

  ASSERT_EQ(*register_file(paths_, root_ / "link/./a.md"), true);
  const std::string once = read_text(paths_.registry);
  EXPECT_EQ(*register_file(paths_, root_ / "n/a.md"), false);
  EXPECT_EQ(read_text(paths_.registry), once);
  // Paths compare exactly, like the file system.
  EXPECT_EQ(*register_file(paths_, root_ / "n/A.md"), true);
  // Neither kind nor extension is checked here.
  EXPECT_EQ(*register_file(paths_, root_ / "n"), true);
  EXPECT_EQ(*load_registry(paths_),
            (std::vector<RegEntry>{RegEntry::full((root_ / "n/a.md").string()),
                                   RegEntry::full((root_ / "n/A.md").string()),
                                   RegEntry::full((root_ / "n").string())}));
}

TEST_F(RegistrationTest, DeletedOrPlainEntryCountsAsListed) {
  write_text(root_ / "a.md", "x");
  write_text(root_ / "b.md", "x");
  RegEntry deleted = RegEntry::full((root_ / "a.md").string());
  deleted.deleted = true;
  const std::vector<RegEntry> entries = {deleted, RegEntry::plain((root_ / "b.md").string())};
  ASSERT_TRUE(save_registry(paths_, entries, test::held_lock(paths_.root)));
  EXPECT_EQ(*register_file(paths_, root_ / "a.md"), false);
  EXPECT_EQ(*register_file(paths_, root_ / "b.md"), false);
  EXPECT_EQ(*load_registry(paths_), entries);
}

TEST_F(RegistrationTest, FilesOfTheDataFolderAreRefused) {
  write_text(paths_.root / "registry.json", "[]");
  write_text(paths_.root / "checkout/home/x.md", "x");
  for (const fs::path& p : {paths_.root / "registry.json", paths_.root / "checkout/home/x.md"}) {
    auto r = register_file(paths_, p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message(),
              "拒绝登记数据目录内的路径:" + p.string() + "(数据目录 " + paths_.root.string() + ")");
  }
  EXPECT_EQ(read_text(paths_.registry), "[]");
}

// A name that is not UTF-8, or holds a backslash, has no repository key:
// listed under a lossy path, it would name no file and pass for deleted.
TEST_F(RegistrationTest, APathWithoutAKeyIsRefusedByTheKeyRule) {
  for (const char* name : {"bad\xFF.md", "back\\slash.md"}) {
    write_text(root_ / name, "x");
    auto r = register_file(paths_, root_ / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().render(), "无法映射路径:" + path_text(root_ / name));
  }
  EXPECT_FALSE(fs::exists(paths_.registry));
}

// Nor is a name whose escaped Fossil form is longer than a file name may be:
// registered, it would fail at every scan.
TEST_F(RegistrationTest, ANameThatCanNeverBeStoredIsRefused) {
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\U0001F600";
  const fs::path file = root_ / (emoji + ".md");
  write_text(file, "x");
  auto r = register_file(paths_, file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(),
            "路径含 fossil 不支持的字符,转义后超过 255 字节,无法记录:" + file.string());
  EXPECT_FALSE(fs::exists(paths_.registry));
}

// A registry that exists but cannot be opened is not an empty one: every
// writer fails naming it and none replaces it with what it would add.
TEST_F(RegistrationTest, ARegistryThatCannotBeOpenedIsNeverReplaced) {
  write_text(root_ / "a.md", "x");
  fs::create_symlink("registry.json", paths_.registry);
  const std::string message = "读 registry.json 失败:" + paths_.registry.string();
  auto registered = register_file(paths_, root_ / "a.md");
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().message(), message);
  auto revived = revive_registration(paths_, (root_ / "a.md").string());
  ASSERT_FALSE(revived);
  EXPECT_EQ(revived.error().message(), message);
  auto dropped = unregister_under_dir(paths_, root_);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().message(), message);
  EXPECT_TRUE(fs::is_symlink(paths_.registry));
}

TEST_F(RegistrationTest, MissingFileNamesThePathAsTyped) {
  auto r = register_file(paths_, "no/such.md");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "文件不存在:no/such.md: No such file or directory");
  EXPECT_FALSE(fs::exists(paths_.registry));
}

TEST_F(RegistrationTest, UnregisterUnderDirRemovesEveryFormBelowIt) {
  RegEntry deleted = RegEntry::full("/N/sub/gone.md");
  deleted.deleted = true;
  ASSERT_TRUE(save_registry(
      paths_,
      {RegEntry::full("/N/a.md"), RegEntry::full("/N2/c.md"), RegEntry::plain("/N/sub/b.md"),
       deleted, RegEntry::full("/n/d.md"), RegEntry::full("/N")},
      test::held_lock(paths_.root)));
  EXPECT_EQ(*unregister_under_dir(paths_, "/N"), 4u);
  EXPECT_EQ(*load_registry(paths_),
            (std::vector<RegEntry>{RegEntry::full("/N2/c.md"), RegEntry::full("/n/d.md")}));

  const std::string before = read_text(paths_.registry);
  EXPECT_EQ(*unregister_under_dir(paths_, "/N"), 0u);
  EXPECT_EQ(read_text(paths_.registry), before);
}

TEST_F(RegistrationTest, UnregisterWithoutARegistryWritesNothing) {
  EXPECT_EQ(*unregister_under_dir(paths_, "/N"), 0u);
  EXPECT_FALSE(fs::exists(paths_.registry));
}

}  // namespace
}  // namespace tw
