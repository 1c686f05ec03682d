#pragma once

// A time zone (TZ) set for a scope and read by the C library, put back after.
#include <optional>

#include "tests/common/scoped_env.h"

namespace tuvo::test {

// Sets TZ for the test process and makes the C library read it (tzset); when
// it goes, TZ is put back as it was and read again.
class ScopedTimeZone {
 public:
  // Sets TZ to zone, e.g. "UTC" or "<+02>-2".
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> tz_;
};

}  // namespace tuvo::test
