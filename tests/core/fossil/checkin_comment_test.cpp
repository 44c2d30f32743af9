#include "core/fossil/checkin_comment.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>

namespace tw {
namespace {

struct SplitCase {
  std::string comment;
  std::string source;
  std::string text;
  std::optional<std::string> note;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << fmt::format("{:?}", c.comment);
}

class SplitCommentTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommentTest, GivesSourceTextAndNote) {
  const SplitCase& c = GetParam();
  const CommentParts parts = split_comment(c.comment);
  EXPECT_EQ(parts.source, c.source);
  EXPECT_EQ(parts.text, c.text);
  EXPECT_EQ(parts.note, c.note);
}

INSTANTIATE_TEST_SUITE_P(
    Comments, SplitCommentTest,
    testing::Values(SplitCase{"[external] C/a.md\n\nmy note", "external", "C/a.md", "my note"},
                    SplitCase{"[manual] home/u/a.md", "manual", "home/u/a.md", std::nullopt},
                    SplitCase{"[scan] a.md\n  line one\nline two \n", "scan", "a.md",
                              "line one\nline two"},
                    // Only the first "]" closes the source.
                    SplitCase{"[a]b] c", "a", "b] c", std::nullopt},
                    SplitCase{"[]  C/a.md", "", "C/a.md", std::nullopt},
                    // Unicode white space is trimmed, not only ASCII blanks.
                    SplitCase{"[ombrel-safety]\u3000C/a.md\u3000\n\u00a0n\u00a0", "ombrel-safety",
                              "C/a.md", "n"},
                    // Without a source the first line is kept exactly as written.
                    SplitCase{"  hand written  ", "", "  hand written  ", std::nullopt},
                    SplitCase{"  hand written  \n  its note  ", "", "  hand written  ", "its note"},
                    SplitCase{"[manual home/u/a.md  ", "", "[manual home/u/a.md  ", std::nullopt},
                    SplitCase{" [manual] a.md", "", " [manual] a.md", std::nullopt},
                    // A "]" on a later line does not close a source on the first.
                    SplitCase{"[manual a.md\n] x", "", "[manual a.md", "] x"},
                    SplitCase{"[manual] a.md\n \t \n", "manual", "a.md", std::nullopt},
                    SplitCase{"", "", "", std::nullopt}));

}  // namespace
}  // namespace tw
