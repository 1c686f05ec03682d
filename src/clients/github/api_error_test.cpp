// ClassifyFailure and RateLimitPreCheck: the text of each kind of answer
// error, and refusals only while a used-up window lasts, at any reset time.
#include "clients/github/api_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "clients/github/test_answer.h"
#include "tests/common/scoped_time_zone.h"

namespace tuvo::clients::github {
namespace {

using std::chrono::seconds;

// The fixed now is 2023-11-14 22:13:20 UTC. The expected waits and times below are worked out from
// it, so changing it means reworking them.
const WallClock::time_point kNow = WallClock::time_point(seconds(1'700'000'000));

// The kinds are tried in a fixed order: two-factor, rate limit, abuse limit, then kStatus for what
// is left. Several cases miss a special kind by one condition, such as one request left or status
// 429 instead of 403, and must fall through to kStatus.
TEST(ClassifyFailureTest, BuildsTheTextOfEachKind) {
  // Must agree with the method and address that TestAnswer puts into its answers.
  const std::string head = "GET https://api.example/repos/o/r/pulls/1: ";
  // Limit, requests left, reset. The reset is 125 seconds after kNow, hence "2m05s"; of the texts
  // below, only the kRateLimit one shows it.
  const RateRecord reset_ahead{60, 0, 1'700'000'125};
  // The raw string needs its own delimiter j because the message itself contains a parenthesis
  // followed by a quote, which would end a plain one.
  const std::string rate_message =
      R"j({"message":"API rate limit exceeded for 10.0.0.1. (But here's the good news...)"})j";
  const std::string abuse =
      R"({"message":"You have triggered an abuse detection mechanism.",)"
      R"("documentation_url":"https://developer.github.com/v3/#abuse-rate-limits"})";
  struct Case {
    const char* name;
    http::HttpAnswer answer;
    ApiErrorKind kind;
    std::string text;
  };
  // An empty message leaves two spaces, as in "502  []": one ends the head, the other precedes the
  // details. Details are "[]" unless errors is an array with entries; an entry's missing or
  // non-string members print as empty. The rate-limit text ends with the wait instead of details,
  // and the abuse-limit text with the message.
  const Case cases[] = {
      {"not found", TestAnswer(404, R"({"message":"Not Found","documentation_url":"x"})"),
       ApiErrorKind::kStatus, head + "404 Not Found []"},
      {"html page", TestAnswer(502, "<html><body>Bad gateway</body></html>"), ApiErrorKind::kStatus,
       head + "502  []"},
      {"two errors",
       TestAnswer(
           422,
           R"({"message":"Validation Failed","errors":[)"
           R"({"resource":"IssueComment","field":"body","code":"missing_field","message":"m1"},)"
           R"({"code":"custom","message":"body is too long","extra":1}]})"),
       ApiErrorKind::kStatus,
       head + "422 Validation Failed [{Resource:IssueComment Field:body Code:missing_field "
              "Message:m1} {Resource: Field: Code:custom Message:body is too long}]"},
      {"entry that is not an object",
       TestAnswer(422, R"({"message":"Bad","errors":["text",{"field":5,"code":"c"}]})"),
       ApiErrorKind::kStatus,
       head + "422 Bad [{Resource: Field: Code: Message:} {Resource: Field: Code:c Message:}]"},
      {"member of the wrong type", TestAnswer(400, R"({"message":7,"errors":[{"code":"c"}]})"),
       ApiErrorKind::kStatus, head + "400  [{Resource: Field: Code:c Message:}]"},
      {"trailing data spoils the whole body", TestAnswer(404, R"({"message":"Not Found"} x)"),
       ApiErrorKind::kStatus, head + "404  []"},
      {"rate limit", TestAnswer(403, rate_message, {{"X-RateLimit-Remaining", "0"}}),
       ApiErrorKind::kRateLimit,
       head + "403 API rate limit exceeded for 10.0.0.1. (But here's the good news...) "
              "[rate reset in 2m05s]"},
      {"rate message with requests left",
       TestAnswer(403, rate_message, {{"X-RateLimit-Remaining", "1"}}), ApiErrorKind::kStatus,
       head + "403 API rate limit exceeded for 10.0.0.1. (But here's the good news...) []"},
      {"abuse limit", TestAnswer(403, abuse, {{"Retry-After", "30"}}), ApiErrorKind::kAbuseLimit,
       head + "403 You have triggered an abuse detection mechanism."},
      {"abuse limit without Retry-After", TestAnswer(403, abuse), ApiErrorKind::kAbuseLimit,
       head + "403 You have triggered an abuse detection mechanism."},
      {"abuse documentation on another status", TestAnswer(429, abuse), ApiErrorKind::kStatus,
       head + "429 You have triggered an abuse detection mechanism. []"},
      {"two-factor",
       TestAnswer(401, R"({"message":"Must specify two-factor authentication OTP code."})",
                  {{"X-GitHub-OTP", "required; app"}}),
       ApiErrorKind::kTwoFactor, head + "401 Must specify two-factor authentication OTP code. []"},
  };
  for (const Case& c : cases) {
    const ApiError error = ClassifyFailure(c.answer, reset_ahead, kNow);
    EXPECT_EQ(error.kind, c.kind) << c.name;
    EXPECT_EQ(error.text, c.text) << c.name;
  }
}

TEST(ClassifyFailureTest, KeepsRetryAfterOfAnAbuseLimit) {
  const std::string abuse =
      R"({"documentation_url":"https://docs.github.com/v3/#abuse-rate-limits"})";
  // Only the end of documentation_url decides the kind, so another host and a missing message
  // still give an abuse limit.
  EXPECT_EQ(ClassifyFailure(TestAnswer(403, abuse, {{"Retry-After", "30"}}), {}, kNow).retry_after,
            30);
  // An unreadable Retry-After counts as 0, which stays distinct from the empty value of an absent
  // header.
  EXPECT_EQ(
      ClassifyFailure(TestAnswer(403, abuse, {{"Retry-After", "soon"}}), {}, kNow).retry_after, 0);
  // A sign is accepted here, so a negative number is kept as it stands.
  EXPECT_EQ(ClassifyFailure(TestAnswer(403, abuse, {{"Retry-After", "-1"}}), {}, kNow).retry_after,
            -1);
  EXPECT_FALSE(ClassifyFailure(TestAnswer(403, abuse), {}, kNow).retry_after);
}

TEST(ClassifyFailureTest, AnUnreadableBodyLeavesEveryMemberEmpty) {
  http::HttpAnswer answer = TestAnswer(404, R"({"message":"Not Fo)");
  // A set body_error makes the decoder return before it parses; its text does not appear in the
  // error.
  answer.body_error = "transfer closed with 10 bytes remaining to read";
  EXPECT_EQ(ClassifyFailure(answer, {}, kNow).text,
            "GET https://api.example/repos/o/r/pulls/1: 404  []");
}

TEST(RateLimitPreCheckTest, RefusesOnlyWhileAUsedUpWindowLastsPastNow) {
  // The refusal names the reset in local time, so the zone has to be fixed before the call for the
  // text to match.
  test::ScopedTimeZone zone("UTC");
  RateRecord rate{60, 0, 1'700'000'125};
  std::optional<ApiError> refused =
      RateLimitPreCheck("POST", "https://api.example/repos/o/r/issues/1/comments", rate, kNow);
  // Fatal on failure, since the lines below dereference the optional.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, ApiErrorKind::kRateLimit);
  // No answer exists here; the pre-check itself supplies the 403.
  EXPECT_EQ(refused->text,
            "POST https://api.example/repos/o/r/issues/1/comments: 403 API rate limit of 60 still "
            "exceeded until 2023-11-14 22:15:25 +0000 UTC, not making remote request. "
            "[rate reset in 2m05s]");

  // Each of these calls undoes one condition of a refusal: a request is left, no reset is known,
  // or the reset is not after now. A reset equal to now already lets the request out.
  EXPECT_FALSE(RateLimitPreCheck("POST", "u", RateRecord{60, 1, 1'700'000'125}, kNow));
  EXPECT_FALSE(RateLimitPreCheck("POST", "u", RateRecord{60, 0, std::nullopt}, kNow));
  EXPECT_FALSE(RateLimitPreCheck("POST", "u", RateRecord{60, 0, 1'700'000'000}, kNow));
  EXPECT_FALSE(RateLimitPreCheck("POST", "u", RateRecord{60, 0, 1'699'999'999}, kNow));
}

// A reset time is whole seconds from a header: any 64-bit value, far beyond
// the nanosecond clock's range of about 292 years.
TEST(RateLimitPreCheckTest, ResetTimesOutsideTheClockRangeAreExact) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The pre-check compares whole seconds as integers; turning this reset into nanoseconds would
  // overflow.
  const std::optional<ApiError> refused =
      RateLimitPreCheck("GET", "u", RateRecord{60, 0, kMax}, kNow);
  ASSERT_TRUE(refused);
  // The wait is 9223372036854775807 - 1700000000 = 9223372035154775807 seconds, which is
  // 153722867252579596 minutes and 47 seconds. Only the end is compared, as the date before it
  // depends on the local zone, not fixed in this test.
  EXPECT_TRUE(
      refused->text.ends_with(", not making remote request. "
                              "[rate reset in 153722867252579596m47s]"))
      << refused->text;
  // The smallest value counts as a past reset and returns before any wait is computed from it.
  EXPECT_FALSE(RateLimitPreCheck("GET", "u", RateRecord{60, 0, kMin}, kNow));
}

}  // namespace
}  // namespace tuvo::clients::github
