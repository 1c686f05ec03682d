/*
 * Checks the steps around a REST call that need no network: encoding a path segment, streaming a
 * comment body, reading rate figures, refusing a request early, and turning an answer into a value
 * or an error. Answers are built in memory by Answer(), and the time is passed in as kNow, so
 * waits come out the same on every run. Rate figures reach the pre-check and ClassifyFailure as a
 * RateRecord argument, apart from the answer's own headers. Tests whose expected text holds a
 * local time set TZ through ZoneScope first. Most tests are tables of input and exact text, so a
 * change of wording or spacing fails them.
 */
#include "clients/github_rest.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <limits>
#include <string>

namespace tuvo::clients {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// 2023-11-14 22:13:20 UTC. Resets below are written relative to it: 1'700'000'125 lies 125 seconds
// ahead and reads as 2m05s.
const WallClock::time_point kNow = WallClock::time_point(seconds(1'700'000'000));

HttpAnswer Answer(int status, std::string body, std::vector<HttpHeader> headers = {}) {
  HttpAnswer answer;
  answer.method = "GET";
  answer.url = "https://api.example/repos/o/r/pulls/1";
  answer.status = status;
  answer.body = std::move(body);
  answer.headers = std::move(headers);
  return answer;
}

// Sets TZ for the life of the object.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = getenv("TZ");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    if (old != nullptr) old_ = old;
    setenv("TZ", zone, 1);
  }
  ~ZoneScope() {
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // unset is removed again, not set to "".
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> old_;
};

TEST(PathSegmentTest, EncodesEverythingButUnreservedCharacters) {
  // A "%" in the input is encoded too, so text that is already encoded would be encoded twice. "."
  // and ".." are encoded because URL handling would resolve them as path steps; "..." has no such
  // meaning and stays. The two UTF-8 bytes of one accented letter give two escapes.
  const std::pair<std::string, std::string> cases[] = {
      {"octo-org_1.x~", "octo-org_1.x~"},
      {"a/b?c#d%e f", "a%2Fb%3Fc%23d%25e%20f"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"\xc3\xa9", "%C3%A9"},
      {"+:@", "%2B%3A%40"},
  };
  for (const auto& [text, segment] : cases) EXPECT_EQ(PathSegment(text), segment) << text;
}

// The whole body as the transport reads it, capacity bytes at a time; checks
// that it matches the announced size.
std::string ReadBody(BodySource& body, std::size_t capacity) {
  std::string out;
  // Read reports how many bytes it wrote, and 0 at the end. Only that many are appended, since a
  // short read leaves bytes of the previous round in the buffer.
  std::string buffer(capacity, '\0');
  while (const std::size_t n = body.Read(buffer.data(), capacity)) out.append(buffer, 0, n);
  // size() has to count the escaped form, not the raw text: an empty comment still announces 12
  // bytes, 9 of head and 3 of tail.
  EXPECT_EQ(out.size(), body.size());
  return out;
}

TEST(CommentBodyTest, WritesTheCompactObjectInTheJsonStringForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"<b>R&D</b>\n\"x\"\\", "{\"body\":\"<b>R&D</b>\\n\\\"x\\\"\\\\\"}\n"},
      {"a\xff"
       "b\x01/",
       "{\"body\":\"a\\ufffdb\\u0001/\"}\n"},
      {"", "{\"body\":\"\"}\n"},
  };
  for (const auto& [text, expected] : cases) {
    // Buffers smaller than the fixed head and tail, and one that takes all at once.
    for (const std::size_t capacity : {1, 3, 9, 4096}) {
      // The body only views text, which is an element of cases and so outlives it. The temporary
      // pointer lives until the full expression ends, after ReadBody has returned.
      EXPECT_EQ(ReadBody(*CommentBody(text), capacity), expected) << capacity << ": " << text;
    }
  }
}

// A redirect that keeps the body (307, 308) sends it again from its first byte.
TEST(CommentBodyTest, RewindStartsTheBodyAgain) {
  const std::shared_ptr<BodySource> body = CommentBody("r\xc3\xa9sum\xc3\xa9 \"1\"");
  char buffer[5];
  // Five bytes stop inside the fixed head, at {"bod, so the rewind happens while the body is
  // partly sent.
  ASSERT_EQ(body->Read(buffer, sizeof buffer), sizeof buffer);
  body->Rewind();
  // ReadBody also compares with size() here, so the announced size must still be the full length
  // after a partial read and a rewind.
  EXPECT_EQ(ReadBody(*body, 7), "{\"body\":\"r\xc3\xa9sum\xc3\xa9 \\\"1\\\"\"}\n");
}

TEST(ParseRateTest, ReadsDecimalFiguresAndTreatsTheRestAsZero) {
  // The lower-case name in the first header shows that names match regardless of case.
  RateRecord rate = ParseRate({{"x-ratelimit-limit", "5000"},
                               {"X-RateLimit-Remaining", "4999"},
                               {"X-RateLimit-Reset", "1700000125"}});
  EXPECT_EQ(rate.limit, 5000);
  EXPECT_EQ(rate.remaining, 4999);
  EXPECT_EQ(rate.reset, 1700000125);

  // Text and a number beyond 64 bits both give 0; the large one is not clamped to the maximum. A
  // reset of 0 counts as no reset at all.
  rate = ParseRate({{"X-RateLimit-Limit", "many"},
                    {"X-RateLimit-Remaining", "99999999999999999999"},
                    {"X-RateLimit-Reset", "0"}});
  EXPECT_EQ(rate.limit, 0);
  EXPECT_EQ(rate.remaining, 0);
  EXPECT_FALSE(rate.reset);

  // One trailing character spoils the whole figure; the leading 12 is not used.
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
  // Rounding comes before the choice of form: 59.5 s becomes 60 and is written 1m00s, while 59.4 s
  // stays 59s. Minutes are not carried into hours, and a distance of zero still reads as "in".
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
    // The reset stays at kNow and the current time moves, because a reset has no fraction of a
    // second: 59'500 ms puts now 59.5 s before it.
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
  // The distance is 1'700'000'000 plus 2^63 seconds, which no longer fits a signed 64-bit integer,
  // so a plain signed subtraction would overflow.
  EXPECT_EQ(FormatRateWait(kMin, kNow), "[rate limit was reset 153722867309246263m28s ago]");
  // The distance is 15'300'002'199.5 s; the half second rounds up to 15'300'002'200, which is
  // 255000036 minutes and 40 seconds.
  EXPECT_EQ(FormatRateWait(17'000'002'200, kNow + milliseconds(500)),
            "[rate reset in 255000036m40s]");
  const std::optional<ApiError> refused =
      RateLimitPreCheck("GET", "u", RateRecord{60, 0, kMax}, kNow);
  ASSERT_TRUE(refused);
  // Only the end of the text is compared, which leaves open how a local time so far ahead is
  // written.
  EXPECT_TRUE(
      refused->text.ends_with(", not making remote request. "
                              "[rate reset in 153722867252579596m47s]"))
      << refused->text;
  EXPECT_FALSE(RateLimitPreCheck("GET", "u", RateRecord{60, 0, kMin}, kNow));
}

TEST(FormatLocalTimeTest, WritesTheLocalZoneWithOffsetAndAbbreviation) {
  {
    // Each zone has its own block, so the first is restored before the second is set.
    ZoneScope zone("UTC");
    EXPECT_EQ(FormatLocalTime(1'700'000'000), "2023-11-14 22:13:20 +0000 UTC");
  }
  {
    // In a POSIX TZ value the sign is reversed: -05:30 lies east of UTC and prints as +0530, which
    // moves this time past midnight into the next day.
    ZoneScope zone("XYZ-05:30");
    EXPECT_EQ(FormatLocalTime(1'700'000'000), "2023-11-15 03:43:20 +0530 XYZ");
  }
}

TEST(RateLimitPreCheckTest, RefusesOnlyWhileAUsedUpWindowLastsPastNow) {
  // The refusal text contains the reset in local time, so the zone must be fixed.
  ZoneScope zone("UTC");
  RateRecord rate{60, 0, 1'700'000'125};
  std::optional<ApiError> refused =
      RateLimitPreCheck("POST", "https://api.example/repos/o/r/issues/1/comments", rate, kNow);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, ApiErrorKind::kRateLimit);
  EXPECT_EQ(refused->text,
            "POST https://api.example/repos/o/r/issues/1/comments: 403 API rate limit of 60 still "
            "exceeded until 2023-11-14 22:15:25 +0000 UTC, not making remote request. "
            "[rate reset in 2m05s]");

  // Each of these breaks one condition for a refusal: a request is left, the reset is unknown, the
  // reset equals now, or it is a second past. The reset must be strictly later than now.
  EXPECT_FALSE(RateLimitPreCheck("POST", "u", RateRecord{60, 1, 1'700'000'125}, kNow));
  EXPECT_FALSE(RateLimitPreCheck("POST", "u", RateRecord{60, 0, std::nullopt}, kNow));
  EXPECT_FALSE(RateLimitPreCheck("POST", "u", RateRecord{60, 0, 1'700'000'000}, kNow));
  EXPECT_FALSE(RateLimitPreCheck("POST", "u", RateRecord{60, 0, 1'699'999'999}, kNow));
}

TEST(ClassifyFailureTest, BuildsTheTextOfEachKind) {
  const std::string head = "GET https://api.example/repos/o/r/pulls/1: ";
  // Passed to every case, with remaining at 0. The case with "1" in its header is still a plain
  // status error, so the header of the answer decides, while the wait of 2m05s comes from this
  // record.
  const RateRecord reset_ahead{60, 0, 1'700'000'125};
  // The delimiter j is needed because the message ends in )", which would close a plain raw string
  // early.
  const std::string rate_message =
      R"j({"message":"API rate limit exceeded for 10.0.0.1. (But here's the good news...)"})j";
  const std::string abuse =
      R"({"message":"You have triggered an abuse detection mechanism.",)"
      R"("documentation_url":"https://developer.github.com/v3/#abuse-rate-limits"})";
  struct Case {
    const char* name;
    HttpAnswer answer;
    ApiErrorKind kind;
    std::string text;
  };
  // A missing message leaves two spaces after the status, as in "502  []". A member of the wrong
  // type is blanked alone and the others are kept, whereas trailing data after the object empties
  // everything. The list in brackets is left out for rate-limit and abuse-limit errors. The abuse
  // documentation counts only with status 403; with 429 the same body is a plain status error.
  const Case cases[] = {
      {"not found", Answer(404, R"({"message":"Not Found","documentation_url":"x"})"),
       ApiErrorKind::kStatus, head + "404 Not Found []"},
      {"html page", Answer(502, "<html><body>Bad gateway</body></html>"), ApiErrorKind::kStatus,
       head + "502  []"},
      {"two errors",
       Answer(422,
              R"({"message":"Validation Failed","errors":[)"
              R"({"resource":"IssueComment","field":"body","code":"missing_field","message":"m1"},)"
              R"({"code":"custom","message":"body is too long","extra":1}]})"),
       ApiErrorKind::kStatus,
       head + "422 Validation Failed [{Resource:IssueComment Field:body Code:missing_field "
              "Message:m1} {Resource: Field: Code:custom Message:body is too long}]"},
      {"entry that is not an object",
       Answer(422, R"({"message":"Bad","errors":["text",{"field":5,"code":"c"}]})"),
       ApiErrorKind::kStatus,
       head + "422 Bad [{Resource: Field: Code: Message:} {Resource: Field: Code:c Message:}]"},
      {"member of the wrong type", Answer(400, R"({"message":7,"errors":[{"code":"c"}]})"),
       ApiErrorKind::kStatus, head + "400  [{Resource: Field: Code:c Message:}]"},
      {"trailing data spoils the whole body", Answer(404, R"({"message":"Not Found"} x)"),
       ApiErrorKind::kStatus, head + "404  []"},
      {"rate limit", Answer(403, rate_message, {{"X-RateLimit-Remaining", "0"}}),
       ApiErrorKind::kRateLimit,
       head + "403 API rate limit exceeded for 10.0.0.1. (But here's the good news...) "
              "[rate reset in 2m05s]"},
      {"rate message with requests left",
       Answer(403, rate_message, {{"X-RateLimit-Remaining", "1"}}), ApiErrorKind::kStatus,
       head + "403 API rate limit exceeded for 10.0.0.1. (But here's the good news...) []"},
      {"abuse limit", Answer(403, abuse, {{"Retry-After", "30"}}), ApiErrorKind::kAbuseLimit,
       head + "403 You have triggered an abuse detection mechanism."},
      {"abuse limit without Retry-After", Answer(403, abuse), ApiErrorKind::kAbuseLimit,
       head + "403 You have triggered an abuse detection mechanism."},
      {"abuse documentation on another status", Answer(429, abuse), ApiErrorKind::kStatus,
       head + "429 You have triggered an abuse detection mechanism. []"},
      {"two-factor",
       Answer(401, R"({"message":"Must specify two-factor authentication OTP code."})",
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
  // No message and another host than in the table above: the documentation address alone is enough
  // to recognise an abuse limit.
  const std::string abuse =
      R"({"documentation_url":"https://docs.github.com/v3/#abuse-rate-limits"})";
  EXPECT_EQ(ClassifyFailure(Answer(403, abuse, {{"Retry-After", "30"}}), {}, kNow).retry_after, 30);
  // A header that is present but not a number gives 0, which differs from the empty value of a
  // missing header. A negative number is passed on unchanged.
  EXPECT_EQ(ClassifyFailure(Answer(403, abuse, {{"Retry-After", "soon"}}), {}, kNow).retry_after,
            0);
  EXPECT_EQ(ClassifyFailure(Answer(403, abuse, {{"Retry-After", "-1"}}), {}, kNow).retry_after, -1);
  EXPECT_FALSE(ClassifyFailure(Answer(403, abuse), {}, kNow).retry_after);
}

TEST(ClassifyFailureTest, AnUnreadableBodyLeavesEveryMemberEmpty) {
  HttpAnswer answer = Answer(404, R"({"message":"Not Fo)");
  answer.body_error = "transfer closed with 10 bytes remaining to read";
  EXPECT_EQ(ClassifyFailure(answer, {}, kNow).text,
            "GET https://api.example/repos/o/r/pulls/1: 404  []");
}

TEST(DecodePullRequestTest, ReadsTheFirstValueAndItsNumber) {
  // Unlike an error body, data after the first value is ignored here. An empty body and null both
  // succeed without a number.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {R"({"number":42,"title":"x"})", 42},
      {R"({"number":-3})", -3},
      {R"({"number":9223372036854775807})", 9223372036854775807},
      {R"( {"number":7} {"number":8} garbage)", 7},
      {R"({"title":"no number"})", std::nullopt},
      {R"({"number":null})", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, number] : cases) {
    const util::Result<PullRequest> pull = DecodePullRequest(Answer(200, body));
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(pull.ok()) << body << ": " << pull.error().message();
    EXPECT_EQ(pull.value().number, number) << body;
  }
}

TEST(DecodePullRequestTest, FailsWithTheReadersErrorText) {
  // Values of the wrong type or range name the member and what was found; broken JSON gives a
  // position instead. The input {"number":4 has 11 bytes, so its missing brace is reported at
  // column 12.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"number":"42"})",
       "cannot decode string as the member \"number\" of a pull request, a 64-bit integer"},
      {R"({"number":4.5})",
       "cannot decode number 4.5 as the member \"number\" of a pull request, a 64-bit integer"},
      {R"({"number":9223372036854775808})",
       "cannot decode number 9223372036854775808 as the member \"number\" of a pull request, a "
       "64-bit integer"},
      {R"({"number":true})",
       "cannot decode boolean as the member \"number\" of a pull request, a 64-bit integer"},
      {"[1]", "cannot decode array as a pull request"},
      {R"({"number":4)",
       "parse error at line 1, column 12: syntax error while parsing object - unexpected end of "
       "input; expected '}'"},
      {"<html>",
       "parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '<'"},
  };
  for (const auto& [body, error] : cases) {
    const util::Result<PullRequest> pull = DecodePullRequest(Answer(200, body));
    ASSERT_FALSE(pull.ok()) << body;
    EXPECT_EQ(pull.error().message(), error);
  }
}

TEST(DecodePullRequestTest, ABodyCutOffBeforeTheValueEndsGivesTheReadFailure) {
  // The body ends inside a member name. The transfer failure is reported in place of the syntax
  // error that the cut would cause.
  HttpAnswer cut = Answer(200, R"({"number":42,"ti)");
  cut.body_error = "transfer closed with 20 bytes remaining to read";
  const util::Result<PullRequest> pull = DecodePullRequest(cut);
  ASSERT_FALSE(pull.ok());
  EXPECT_EQ(pull.error().message(),
            "failed reading the answer: transfer closed with 20 bytes remaining to read");

  // A value complete before the cut is read like any other.
  cut.body = R"({"number":42} )";
  // body_error is still set, but it matters only when the value itself is incomplete.
  ASSERT_TRUE(DecodePullRequest(cut).ok());
  EXPECT_EQ(DecodePullRequest(cut).value().number, 42);
}

TEST(DecodeIssueCommentTest, AcceptsAnyObjectAndRefusesOtherValues) {
  EXPECT_TRUE(DecodeIssueComment(Answer(201, R"({"id":1,"body":"x"})")).ok());
  // An empty body passes, as it does for a pull request.
  EXPECT_TRUE(DecodeIssueComment(Answer(201, "")).ok());
  EXPECT_FALSE(DecodeIssueComment(Answer(201, R"("text")")).ok());
  EXPECT_FALSE(DecodeIssueComment(Answer(201, R"({"id":)")).ok());
}

}  // namespace
}  // namespace tuvo::clients
