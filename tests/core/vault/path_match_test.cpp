// Path tests against watched folders: exact, case-sensitive, by components.
#include "core/vault/path_match.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(PathMatch, KeyIsTheTextWithInvalidBytesReplaced) {
  EXPECT_EQ(path_match_key("/Users/Ärger/Notes"), "/Users/Ärger/Notes");
  EXPECT_EQ(path_match_key("/a/\xFF.md"), "/a/\xEF\xBF\xBD.md");
}

TEST(PathMatch, UnderWatchedDir) {
  struct Case {
    const char* path;
    std::vector<std::string> folders;
    bool under;
  };
  const Case cases[] = {
      {"/notes/a.md", {"/notes"}, true},
      {"/notes", {"/notes"}, true},
      {"/notes/sub/b.md", {"/other", "/notes"}, true},
      {"/notes2/c.md", {"/notes"}, false},
      {"/Notes/a.md", {"/notes"}, false},
      {"/notes/a.md", {"/notes/"}, false},
      {"/notes/a.md", {}, false},
      // The root already ends in "/", so nothing below it qualifies.
      {"/notes/a.md", {"/"}, false},
      {"/", {"/"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_under_watched_dir(c.path, c.folders), c.under) << c.path;
  }
}

}  // namespace
}  // namespace tw
