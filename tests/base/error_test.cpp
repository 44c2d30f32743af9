// What an error says about itself besides its text: its kind and errno value,
// which stay when callers wrap it.
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tw {
namespace {

TEST(Error, KindAndErrnoValueStayThroughContext) {
  const Error plain("x");
  EXPECT_EQ(plain.kind(), ErrorKind::other);
  EXPECT_EQ(plain.errno_value(), 0);

  const Error damaged = Error(ErrorKind::damaged, "inner").context("middle").context("outer");
  EXPECT_EQ(damaged.kind(), ErrorKind::damaged);
  EXPECT_EQ(damaged.render(), "outer: middle: inner");

  const Error busy = Error::from_errno(ETXTBSY).context("outer");
  EXPECT_EQ(busy.errno_value(), ETXTBSY);
  EXPECT_EQ(busy.kind(), ErrorKind::other);
  EXPECT_EQ(busy.render(), std::string("outer: ") + std::strerror(ETXTBSY));
}

TEST(Error, ContextWithAKindGivesTheWholeThatKind) {
  const Error cause = Error::from_errno(EISDIR);
  const Error wrapped = cause.context("a").context(ErrorKind::damaged, "b");
  EXPECT_EQ(wrapped.kind(), ErrorKind::damaged);
  EXPECT_EQ(wrapped.errno_value(), EISDIR);
  EXPECT_EQ(wrapped.chain(), (std::vector<std::string>{"b", "a", std::strerror(EISDIR)}));
  // The error wrapped keeps its own kind.
  EXPECT_EQ(cause.kind(), ErrorKind::other);

  Result<int> failed = Error("parse");
  Result<int> marked = std::move(failed).context(ErrorKind::damaged, "list 损坏");
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().kind(), ErrorKind::damaged);
  EXPECT_EQ(marked.error().render(), "list 损坏: parse");
  Result<int> fine = 3;
  EXPECT_EQ(*std::move(fine).context(ErrorKind::damaged, "unused"), 3);
}

}  // namespace
}  // namespace tw
