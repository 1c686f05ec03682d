// The rate figures read from headers, the waits until a reset written in
// minutes and seconds at any reset time, and local times with their zone.
#include "clients/github/rate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "tests/common/scoped_time_zone.h"

namespace tuvo::clients::github {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A whole number of seconds, so that a fraction of a second in a case comes from that case alone.
const WallClock::time_point kNow = WallClock::time_point(seconds(1'700'000'000));

TEST(ParseRateTest, ReadsDecimalFiguresAndTreatsTheRestAsZero) {
  RateRecord rate = ParseRate({{"x-ratelimit-limit", "5000"},
                               {"X-RateLimit-Remaining", "4999"},
                               {"X-RateLimit-Reset", "1700000125"}});
  EXPECT_EQ(rate.limit, 5000);
  EXPECT_EQ(rate.remaining, 4999);
  EXPECT_EQ(rate.reset, 1700000125);

  // Twenty digits overflow 64 bits and give 0, not the largest value; a reset of 0 counts as no
  // reset time.
  rate = ParseRate({{"X-RateLimit-Limit", "many"},
                    {"X-RateLimit-Remaining", "99999999999999999999"},
                    {"X-RateLimit-Reset", "0"}});
  EXPECT_EQ(rate.limit, 0);
  EXPECT_EQ(rate.remaining, 0);
  EXPECT_FALSE(rate.reset);

  rate = ParseRate({{"X-RateLimit-Reset", "12x"}});
  EXPECT_FALSE(rate.reset);
  // An optional sign and the whole signed 64-bit range; no blank, no second sign.
  rate = ParseRate({{"X-RateLimit-Limit", "+60"},
                    {"X-RateLimit-Remaining", "-1"},
                    {"X-RateLimit-Reset", "-9223372036854775808"}});
  EXPECT_EQ(rate.limit, 60);
  EXPECT_EQ(rate.remaining, -1);
  EXPECT_EQ(rate.reset, std::numeric_limits<std::int64_t>::min());
  rate = ParseRate(
      {{"X-RateLimit-Limit", "+"}, {"X-RateLimit-Remaining", "+-1"}, {"X-RateLimit-Reset", " 5"}});
  EXPECT_EQ(rate.limit, 0);
  EXPECT_EQ(rate.remaining, 0);
  EXPECT_FALSE(rate.reset);
  // The first header of a name counts.
  rate = ParseRate({{"X-RateLimit-Limit", "60"}, {"X-RateLimit-Limit", "70"}});
  EXPECT_EQ(rate.limit, 60);
}

TEST(FormatRateWaitTest, RoundsToSecondsAndWritesMinutesFromSixtySeconds) {
  const std::pair<milliseconds, std::string> cases[] = {
      {milliseconds(125'000), "[rate reset in 2m05s]"},
      {milliseconds(59'500), "[rate reset in 1m00s]"},
      {milliseconds(59'400), "[rate reset in 59s]"},
      {milliseconds(3'600'000), "[rate reset in 60m00s]"},
      {milliseconds(0), "[rate reset in 0s]"},
      {milliseconds(-5'000), "[rate limit was reset 5s ago]"},
      {milliseconds(-61'000), "[rate limit was reset 1m01s ago]"},
  };
  for (const auto& [until, text] : cases) {
    // Moving now back by until puts the reset exactly until ahead: 59'500 ms is 59.5 s, which
    // rounds to 60 and is written 1m00s, while 59'400 ms stays 59s.
    const WallClock::time_point now = kNow - until;
    EXPECT_EQ(FormatRateWait(1'700'000'000, now), text) << until.count();
  }
  EXPECT_EQ(FormatRateWait(std::nullopt, kNow), "[rate reset time unknown]");
}

// A reset time is whole seconds from a header: any 64-bit value, far beyond
// the nanosecond clock's range of about 292 years.
TEST(FormatRateWaitTest, ResetTimesOutsideTheClockRangeAreExact) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(FormatRateWait(kMax, kNow), "[rate reset in 153722867252579596m47s]");
  // The distance is 2^63 + 1'700'000'000 seconds, more than a signed 64-bit integer holds, so a
  // plain signed subtraction would overflow.
  EXPECT_EQ(FormatRateWait(kMin, kNow), "[rate limit was reset 153722867309246263m28s ago]");
  // 15'300'002'199.5 s rounds up to 15'300'002'200, which is 255000036 minutes and 40 seconds.
  EXPECT_EQ(FormatRateWait(17'000'002'200, kNow + milliseconds(500)),
            "[rate reset in 255000036m40s]");
}

TEST(FormatLocalTimeTest, WritesTheLocalZoneWithOffsetAndAbbreviation) {
  {
    test::ScopedTimeZone zone("UTC");
    EXPECT_EQ(FormatLocalTime(1'700'000'000), "2023-11-14 22:13:20 +0000 UTC");
  }
  {
    // A POSIX zone string counts hours west of UTC, so -05:30 lies five and a half hours ahead and
    // the date moves on to the 15th.
    test::ScopedTimeZone zone("XYZ-05:30");
    EXPECT_EQ(FormatLocalTime(1'700'000'000), "2023-11-15 03:43:20 +0530 XYZ");
  }
}

}  // namespace
}  // namespace tuvo::clients::github
