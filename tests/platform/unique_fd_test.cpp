// The owning descriptor: each descriptor closed exactly once, by whoever
// holds it last, and never one that was given up.
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tw::platform {
namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

struct Case {
  std::string name;
  // Acts on holders x (holding a), y (holding b) and z (empty).
  std::function<void(UniqueFd& x, UniqueFd& y, UniqueFd& z)> act;
  // What x, y and z hold afterwards: 'a', 'b' or '-'.
  std::string holds;
  bool a_open;
  bool b_open;
  // Whether a outlives all three holders (given up by release).
  bool a_kept;
};

TEST(UniqueFdTest, EachDescriptorClosedOnceByItsLastHolder) {
  const Case cases[] = {
      {"untouched", [](UniqueFd&, UniqueFd&, UniqueFd&) {}, "ab-", true, true, false},
      {"moved into an empty holder", [](UniqueFd& x, UniqueFd&, UniqueFd& z) { z = std::move(x); },
       "-ba", true, true, false},
      {"moved over a held one", [](UniqueFd& x, UniqueFd& y, UniqueFd&) { y = std::move(x); },
       "-a-", true, false, false},
      {"move-constructed",
       [](UniqueFd& x, UniqueFd&, UniqueFd& z) {
         UniqueFd taken(std::move(x));
         z = std::move(taken);
       },
       "-ba", true, true, false},
      {"released", [](UniqueFd& x, UniqueFd&, UniqueFd&) { (void)x.release(); }, "-b-", true, true,
       true},
      {"reset to nothing", [](UniqueFd& x, UniqueFd&, UniqueFd&) { x.reset(); }, "-b-", false, true,
       false},
      {"reset to another", [](UniqueFd& x, UniqueFd& y, UniqueFd&) { x.reset(y.release()); }, "b--",
       false, true, false},
      {"reset to its own", [](UniqueFd& x, UniqueFd&, UniqueFd&) { x.reset(x.get()); }, "ab-", true,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    {
      UniqueFd x(a), y(b), z;
      c.act(x, y, z);
      std::string holds;
      for (const UniqueFd* h : {&x, &y, &z}) {
        EXPECT_EQ(static_cast<bool>(*h), h->get() >= 0);
        holds += h->get() == a ? 'a' : h->get() == b ? 'b' : h->get() == -1 ? '-' : '?';
      }
      EXPECT_EQ(holds, c.holds);
      EXPECT_EQ(is_open(a), c.a_open);
      EXPECT_EQ(is_open(b), c.b_open);
    }
    EXPECT_EQ(is_open(a), c.a_kept);
    EXPECT_FALSE(is_open(b));
    if (c.a_kept) ::close(a);
  }
}

TEST(UniqueFdTest, AFailedOpenOwnsNothing) {
  UniqueFd none(::open("/nonexistent/tw-none", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(none);
  EXPECT_EQ(none.release(), -1);
}

}  // namespace
}  // namespace tw::platform
