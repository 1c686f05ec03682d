// Reading the X-RateLimit headers, and reckoning and writing waits until a
// reset in whole seconds.
#include "clients/github/rate.h"

#include <time.h>

#include <algorithm>
#include <utility>

#include "util/parse_int.h"

namespace tuvo::clients::github {
namespace {

// now as whole seconds since the Unix epoch, rounded down, and the nanoseconds
// past that second. Reset times stay in seconds: converting one to the clock's
// nanoseconds overflows for any year after 2262.
std::pair<std::int64_t, std::int64_t> SplitSeconds(WallClock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  return {seconds.count(),
          std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count()};
}

// The value of the first header named name as a decimal number; 0 when there is
// none or it is no number.
std::int64_t HeaderNumber(const std::vector<http::HttpHeader>& headers, std::string_view name) {
  const std::string* value = http::FindHeader(headers, name);
  if (value == nullptr) return 0;
  return util::ParseInt64(*value, util::Sign::kOptional).value_or(0);
}

}  // namespace

RateRecord ParseRate(const std::vector<http::HttpHeader>& headers) {
  RateRecord rate;
  rate.limit = HeaderNumber(headers, "X-RateLimit-Limit");
  rate.remaining = HeaderNumber(headers, "X-RateLimit-Remaining");
  const std::int64_t reset = HeaderNumber(headers, "X-RateLimit-Reset");
  if (reset != 0) rate.reset = reset;
  return rate;
}

std::chrono::milliseconds UntilAfterReset(std::int64_t reset, WallClock::time_point now) {
  const auto [now_seconds, fraction] = SplitSeconds(now);
  // Whole seconds are compared first, so that no sum can overflow.
  if (reset < now_seconds) return std::chrono::milliseconds(0);
  if (reset - now_seconds >= kLongestWait.count()) return kLongestWait;
  const std::chrono::milliseconds until =
      std::chrono::seconds(reset - now_seconds + 1) -
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(fraction));
  return std::max(until, std::chrono::milliseconds(0));
}

std::string FormatRateWait(std::optional<std::int64_t> reset, WallClock::time_point now) {
  if (!reset) return "[rate reset time unknown]";
  const auto [now_seconds, fraction] = SplitSeconds(now);
  constexpr std::int64_t kHalf = 500'000'000;
  const bool behind = *reset < now_seconds || (*reset == now_seconds && fraction > 0);
  // The distance is whole - fraction ahead and whole + fraction behind; rounding
  // half up in integers, since the whole seconds can exceed what a double holds
  // exactly. Unsigned subtraction: the true difference always fits.
  const std::uint64_t whole =
      behind ? static_cast<std::uint64_t>(now_seconds) - static_cast<std::uint64_t>(*reset)
             : static_cast<std::uint64_t>(*reset) - static_cast<std::uint64_t>(now_seconds);
  const std::uint64_t total =
      behind ? whole + (fraction >= kHalf ? 1 : 0) : whole - (fraction > kHalf ? 1 : 0);
  const std::uint64_t minutes = total / 60;
  const std::uint64_t seconds = total % 60;
  std::string wait;
  if (minutes > 0) {
    wait =
        std::to_string(minutes) + "m" + (seconds < 10 ? "0" : "") + std::to_string(seconds) + "s";
  } else {
    wait = std::to_string(seconds) + "s";
  }
  return behind ? "[rate limit was reset " + wait + " ago]" : "[rate reset in " + wait + "]";
}

std::string FormatLocalTime(std::int64_t unix_seconds) {
  // The zone can change between calls (TZ); localtime_r alone may not notice.
  tzset();
  const time_t when = static_cast<time_t>(unix_seconds);
  tm local{};
  char text[128];
  if (localtime_r(&when, &local) == nullptr ||
      strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z %Z", &local) == 0) {
    return std::to_string(unix_seconds) + " seconds after the Unix epoch";
  }
  return text;
}

}  // namespace tuvo::clients::github
