#pragma once

// GitHub's answer errors: their kinds and texts, the rate-limit pre-check,
// and the detail that a failed request's error carries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clients/github/rate.h"
#include "clients/github/retry.h"
#include "clients/http/message.h"

namespace tuvo::clients::github {

// The kinds of error an answer can give.
enum class ApiErrorKind { kStatus, kTwoFactor, kRateLimit, kAbuseLimit, kJobScheduled };

// An error raised by an answer (or by the rate pre-check) and its text.
struct ApiError {
  ApiErrorKind kind = ApiErrorKind::kStatus;
  std::string text;
  std::optional<std::int64_t> retry_after;  // seconds, from Retry-After of an abuse-limit answer
  // A 403 or 429 of the primary limit (no request left) or a secondary limit.
  bool rate_limited = false;
  RetryAdvice retry;  // whether and when the request may be tried again
};

// The detail of the error of a failed GitHub request: what the caller may act
// on or point the user to.
struct RequestFailure {
  std::string method;
  std::string url;  // the first request's, without user information, the token masked
  int status = 0;   // of the answer; 0 when none came
  bool rate_limited = false;
  std::optional<std::string> accepted_permissions;  // X-Accepted-GitHub-Permissions of the answer
  RetryAdvice retry;
  int tries = 1;  // of the request, this failed one included
};

// "METHOD ADDRESS: STATUS MESSAGE", the common start of the answer errors; the
// address without user information.
std::string ErrorHead(std::string_view method, std::string_view url, int status,
                      std::string_view message);

// Whether status is a 2xx status.
bool IsSuccess(int status);

// The job-scheduled error of a 202 answer.
ApiError JobScheduled();

// The error of an answer whose status is not 2xx, classified by status, headers
// and error body; rate holds the figures of this answer.
ApiError ClassifyFailure(const http::HttpAnswer& answer, const RateRecord& rate,
                         WallClock::time_point now);

// The refusal of a request whose category's window is used up until a reset that
// lies after now, or none when the request may go out.
std::optional<ApiError> RateLimitPreCheck(std::string_view method, std::string_view url,
                                          const RateRecord& rate, WallClock::time_point now);

}  // namespace tuvo::clients::github
