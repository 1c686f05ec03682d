// Setting TZ and calling tzset, and undoing both.
#include "tests/common/scoped_time_zone.h"

#include <time.h>

#include <string>

namespace tuvo::test {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  tz_.emplace("TZ", std::string(zone));
  // localtime_r need not read TZ again on its own; tzset makes the change count.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  tz_.reset();
  tzset();
}

}  // namespace tuvo::test
