// ReadTimestamp: the one form of the REST API's timestamps, and nothing else.
#include "clients/github/timestamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace tuvo::clients::github {
namespace {

using std::chrono::sys_seconds;

TEST(ReadTimestampTest, ReadsTheRestFormInUtc) {
  // 2027-01-03T19:19:27Z is 1799003967 seconds after the epoch.
  EXPECT_EQ(ReadTimestamp("2027-01-03T19:19:27Z"), sys_seconds(std::chrono::seconds(1799003967)));
  EXPECT_EQ(ReadTimestamp("1970-01-01T00:00:00Z"), sys_seconds(std::chrono::seconds(0)));
  EXPECT_EQ(ReadTimestamp("2028-02-29T23:59:59Z"),
            std::chrono::sys_days(std::chrono::year(2028) / 3 / 1) - std::chrono::seconds(1));
}

TEST(ReadTimestampTest, RefusesEveryOtherText) {
  const std::string refused[] = {
      "",
      "2027-01-03",
      "2027-01-03T19:19:27",        // no zone
      "2027-01-03T19:19:27+00:00",  // another form of the zone
      "2027-01-03T19:19:27.5Z",     // a fraction
      "2027-01-03 19:19:27Z",
      "2027-01-03t19:19:27z",
      "2027-01-03T19:19:27Z ",
      "2027-1-03T19:19:27Z0",
      "2027-01-03T19:19:2xZ",
      "+027-01-03T19:19:27Z",
      "2027-13-03T19:19:27Z",  // no such month
      "2027-02-29T19:19:27Z",  // no such day
      "2027-00-01T19:19:27Z",
      "2027-01-00T19:19:27Z",
      "2027-01-03T24:00:00Z",
      "2027-01-03T19:60:00Z",
      "2027-01-03T19:19:60Z",
  };
  for (const std::string& text : refused) EXPECT_EQ(ReadTimestamp(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tuvo::clients::github
