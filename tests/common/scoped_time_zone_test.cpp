// ScopedTimeZone: local time follows the zone set, and the one put back.
#include "tests/common/scoped_time_zone.h"

#include <gtest/gtest.h>
#include <time.h>

namespace tuvo::test {
namespace {

// The zone's offset from UTC in seconds, as localtime_r sees it now.
long Offset() {
  const time_t when = 1736929805;
  tm local{};
  localtime_r(&when, &local);
  return local.tm_gmtoff;
}

TEST(ScopedTimeZoneTest, LocalTimeFollowsTheZoneAndItsRestoration) {
  ScopedTimeZone utc("UTC");
  EXPECT_EQ(Offset(), 0);
  {
    ScopedTimeZone plus_two("<+02>-2");
    EXPECT_EQ(Offset(), 2 * 3600);
    {
      ScopedTimeZone minus_five_thirty("<-0530>+5:30");
      EXPECT_EQ(Offset(), -(5 * 3600 + 30 * 60));
    }
    EXPECT_EQ(Offset(), 2 * 3600);
  }
  EXPECT_EQ(Offset(), 0);
}

}  // namespace
}  // namespace tuvo::test
