// getPrNumber: the pull-request number of an address, and its errors.
#include "clients/publisher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tuvo::clients {
namespace {

// Runs getPrNumber over tables of addresses, one for numbers it must read and one for exact error
// texts, naming the address when a case fails.
TEST(PrNumberTest, ReadsTheDigitsAfterTheFirstPullMarkerWithDigits) {
  // In "/pull/x/pull/5" the first marker has no digits after it, so the search moves on and yields
  // 5. The zero-padded 12 shows that the value, not the digit count, decides overflow.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"https://github.com/o/r/pull/42", 42},
      {"https://github.com/o/r/pull/42/files", 42},
      {"https://github.com/o/r/pull/007", 7},
      {"https://github.com/o/r/pull/9223372036854775807", 9223372036854775807},
      {"https://github.com/o/r/pull/00000000000000000000000012", 12},
      {"https://h/pull/x/pull/5", 5},
      {"https://h/pull/12abc", 12},
  };
  for (const auto& [url, number] : cases) {
    const util::Result<std::int64_t> got = getPrNumber(url);
    // ASSERT ends the test here, so value() is not read from a failed result.
    ASSERT_TRUE(got.ok()) << url << ": " << got.error().message();
    EXPECT_EQ(got.value(), number) << url;
  }
}

TEST(PrNumberTest, FailsOnAnOverflowOrWithoutDigits) {
  // 9223372036854775808 is one above the 64-bit maximum. In "/pull/-1" the minus is no digit, so
  // the marker is passed over and no number is found.
  const std::pair<std::string, std::string> cases[] = {
      {"https://github.com/o/r/pull/9223372036854775808",
       "failed to parse PR number: 9223372036854775808"},
      // The first marker with digits decides, even when a later one would fit.
      {"https://h/pull/99999999999999999999/pull/3",
       "failed to parse PR number: 99999999999999999999"},
      {"https://github.com/o/r/pull/", "no PR number found in URL: https://github.com/o/r/pull/"},
      {"https://github.com/o/r/pull/-1",
       "no PR number found in URL: https://github.com/o/r/pull/-1"},
      {"", "no PR number found in URL: "},
  };
  for (const auto& [url, error] : cases) {
    const util::Result<std::int64_t> got = getPrNumber(url);
    ASSERT_FALSE(got.ok()) << url;
    EXPECT_EQ(got.error().message(), error);
  }
}

}  // namespace
}  // namespace tuvo::clients
