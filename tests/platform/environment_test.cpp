// Variables of the process's environment: read, and removed for this process
// and the children it starts.
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tw::platform {
namespace {

TEST(Environment, AnUnsetVariableIsGoneForChildrenToo) {
  test::ScopedEnv env;
  env.set("TW_ENV_TEST", "");
  EXPECT_EQ(env_var("TW_ENV_TEST"), std::optional<std::string>(""));
  ASSERT_TRUE(unset_env_var("TW_ENV_TEST"));
  EXPECT_EQ(env_var("TW_ENV_TEST"), std::nullopt);
  test::RunResult r = test::run_program("/bin/sh", {"-c", "echo \"${TW_ENV_TEST-unset}\""});
  EXPECT_EQ(r.out, "unset\n");
  // Removing a variable that is not there is no error.
  EXPECT_TRUE(unset_env_var("TW_ENV_TEST"));
  EXPECT_FALSE(unset_env_var("TW=ENV"));
}

}  // namespace
}  // namespace tw::platform
