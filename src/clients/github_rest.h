#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/http.h"
#include "util/error.h"

namespace tuvo::clients {

using WallClock = std::chrono::system_clock;

// The rate figures of the latest answer for one category of request paths.
struct RateRecord {
  std::int64_t limit = 0;
  std::int64_t remaining = 0;
  std::optional<std::int64_t> reset;  // seconds since the Unix epoch
};

// The members of a pull request that the program uses.
struct PullRequest {
  std::optional<std::int64_t> number;  // absent or null in the answer: none
};

// A created comment; none of its members is used.
struct IssueComment {};

// The kinds of error an answer can give.
enum class ApiErrorKind { kStatus, kTwoFactor, kRateLimit, kAbuseLimit, kJobScheduled };

// An error raised by an answer (or by the rate pre-check) and its text.
struct ApiError {
  ApiErrorKind kind = ApiErrorKind::kStatus;
  std::string text;
  std::optional<std::int64_t> retry_after;  // seconds, from Retry-After of an abuse-limit answer
};

// text as exactly one path segment: everything but ASCII letters, digits and
// "-._~" percent-encoded with upper-case hex digits, and "." or ".." encoded whole.
std::string PathSegment(std::string_view text);

// The comment object {"body":text} written compactly, then a line feed, as a body
// that encodes text while it is sent; text must outlive it.
std::shared_ptr<BodySource> CommentBody(std::string_view text);

// The rate figures of an answer's X-RateLimit-Limit, -Remaining and -Reset headers.
RateRecord ParseRate(const std::vector<HttpHeader>& headers);

// The refusal of a request whose category's window is used up until a reset that
// lies after now, or none when the request may go out.
std::optional<ApiError> RateLimitPreCheck(std::string_view method, std::string_view url,
                                          const RateRecord& rate, WallClock::time_point now);

// "[rate reset in 2m05s]" or "[rate limit was reset 5s ago]", from now to reset.
std::string FormatRateWait(std::optional<std::int64_t> reset, WallClock::time_point now);

// unix_seconds in the local zone as "2006-01-02 15:04:05 -0700 MST".
std::string FormatLocalTime(std::int64_t unix_seconds);

// Whether status is a 2xx status.
bool IsSuccess(int status);

// The job-scheduled error of a 202 answer.
ApiError JobScheduled();

// The error of an answer whose status is not 2xx, classified by status, headers
// and error body; rate holds the figures of this answer.
ApiError ClassifyFailure(const HttpAnswer& answer, const RateRecord& rate,
                         WallClock::time_point now);

// The pull request in a 2xx answer's body, or the JSON reader's error.
util::Result<PullRequest> DecodePullRequest(const HttpAnswer& answer);

// The comment in a 2xx answer's body, or the JSON reader's error.
util::Result<IssueComment> DecodeIssueComment(const HttpAnswer& answer);

}  // namespace tuvo::clients
