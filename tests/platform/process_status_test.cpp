// What the kernel tells about another process: its arguments, as given.
#include "platform/process_status.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "support/eventually.h"

namespace tw::platform {
namespace {

TEST(ProcessStatus, TheArgumentsOfAProcessAreKeptWholeBlanksAndEmptyOnesIncluded) {
  ChildSpec spec{"sh", {"-c", "sleep 60; exit 0", "two words", ""}, {}, {}, {}};
  auto child = spawn_detached(spec, DetachedStreams::null);
  ASSERT_TRUE(child) << child.error().render();
  // Shown once the program has laid them out.
  Result<std::vector<std::string>> args = std::vector<std::string>();
  ASSERT_TRUE(test::eventually([&] {
    args = process_arguments(*child);
    return !args || !args->empty();
  }));
  ASSERT_TRUE(args) << args.error().render();
  ASSERT_EQ(args->size(), 5u);
  EXPECT_EQ(std::vector<std::string>(args->begin() + 1, args->end()),
            (std::vector<std::string>{"-c", "sleep 60; exit 0", "two words", ""}));
  ::kill(-*child, SIGKILL);
  ::waitpid(*child, nullptr, 0);
  EXPECT_FALSE(process_arguments(*child));
}

}  // namespace
}  // namespace tw::platform
