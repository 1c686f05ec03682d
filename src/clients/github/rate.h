#pragma once

// GitHub's rate-limit figures from an answer's headers, waits until a reset,
// and their texts.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/http/message.h"

namespace tuvo::clients::github {

using WallClock = std::chrono::system_clock;

// The rate figures of the latest answer for one category of request paths.
struct RateRecord {
  std::int64_t limit = 0;
  std::int64_t remaining = 0;
  std::optional<std::int64_t> reset;  // seconds since the Unix epoch
};

// The longest wait that is reckoned with; any longer one counts as this long.
inline constexpr std::chrono::seconds kLongestWait{366 * 24 * 3600};

// The rate figures of an answer's X-RateLimit-Limit, -Remaining and -Reset headers.
RateRecord ParseRate(const std::vector<http::HttpHeader>& headers);

// The time from now until a second after reset, at least none and at most kLongestWait.
std::chrono::milliseconds UntilAfterReset(std::int64_t reset, WallClock::time_point now);

// "[rate reset in 2m05s]" or "[rate limit was reset 5s ago]", from now to reset.
std::string FormatRateWait(std::optional<std::int64_t> reset, WallClock::time_point now);

// unix_seconds in the local zone as "2006-01-02 15:04:05 -0700 MST".
std::string FormatLocalTime(std::int64_t unix_seconds);

}  // namespace tuvo::clients::github
