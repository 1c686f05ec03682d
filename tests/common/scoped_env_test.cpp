// ScopedEnv: each scope puts back the value, or the absence, that it found.
#include "tests/common/scoped_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tuvo::test {
namespace {

constexpr const char* kName = "TUVO_SCOPED_ENV_TEST";

TEST(ScopedEnvTest, PutsBackTheValueOrTheAbsenceItFound) {
  // A value inherited from outside would be put back at the end and fail the last check.
  ASSERT_EQ(unsetenv(kName), 0);
  {
    ScopedEnv set(kName, "first");
    EXPECT_STREQ(getenv(kName), "first");
    {
      ScopedEnv unset(kName, std::nullopt);
      EXPECT_EQ(getenv(kName), nullptr);
      {
        ScopedEnv empty(kName, "");
        EXPECT_STREQ(getenv(kName), "");
      }
      EXPECT_EQ(getenv(kName), nullptr) << "an unset variable came back set";
    }
    EXPECT_STREQ(getenv(kName), "first");
  }
  EXPECT_EQ(getenv(kName), nullptr);
}

}  // namespace
}  // namespace tuvo::test
