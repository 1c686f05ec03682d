// Retries: which failures are tried again after what wait, the backoff, each
// request's retries within the run's budget, and the retry's log and texts.
#include "clients/github/retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clients/github/api_error.h"
#include "clients/github/test_answer.h"
#include "tests/common/log_messages.h"

namespace tuvo::clients::github {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using When = RetryAdvice::When;

// A fixed present, so that every wait measured from it is an exact number. The reset times below
// are written as offsets from this second.
const WallClock::time_point kNow = WallClock::time_point(seconds(1'700'000'000));

TEST(RetryAdviceTest, OnlyAFailingOrLimitingServiceIsTriedAgainWithTheWaitItAskedFor) {
  // The mixed letter case is deliberate: the phrase has to be recognised whatever its case.
  const std::string secondary = R"({"message":"You have exceeded a SECONDARY Rate Limit."})";
  // The message never mentions a secondary rate limit, so this answer has to be recognised by its
  // abuse wording or its documentation address.
  const std::string abuse =
      R"({"message":"You have triggered an abuse detection mechanism.",)"
      R"("documentation_url":"https://developer.github.com/v3/#abuse-rate-limits"})";
  // Shared by rows with and without a used-up window, so the X-RateLimit-Remaining header alone
  // decides between a rate limit and a plain refusal.
  const std::string denied = R"({"message":"Resource not accessible by integration"})";
  const http::HttpHeader used_up{"X-RateLimit-Remaining", "0"};
  // Nine seconds after kNow; the "403 primary" row expects 10 s because a wait for a reset runs
  // one second past it.
  const http::HttpHeader reset{"X-RateLimit-Reset", "1700000009"};
  struct Case {
    const char* name;
    http::HttpAnswer answer;
    When when;
    // None means the answer asked for no usable wait, which leaves the length to the policy's
    // backoff.
    std::optional<milliseconds> wait;
    bool rate_limited;
  };
  // The status decides first: 422 stays final despite its Retry-After, and 501 is final although
  // other 5xx answers are retried. A readable Retry-After beats the 60 s given for a secondary
  // limit, while a fraction or a date counts as no wait at all. A bare 429 is retried without
  // being marked as rate limited.
  const Case cases[] = {
      {"500", TestAnswer(500, ""), When::kAlways, std::nullopt, false},
      {"502", TestAnswer(502, "<html>"), When::kAlways, std::nullopt, false},
      {"503 retry-after", TestAnswer(503, "", {{"Retry-After", "7"}}), When::kAlways, seconds(7),
       false},
      {"504", TestAnswer(504, ""), When::kAlways, std::nullopt, false},
      {"429", TestAnswer(429, ""), When::kAlways, std::nullopt, false},
      {"429 secondary", TestAnswer(429, secondary), When::kAlways, seconds(60), true},
      {"403 primary", TestAnswer(403, denied, {used_up, reset}), When::kAlways, seconds(10), true},
      {"403 primary without reset", TestAnswer(403, denied, {used_up}), When::kAlways, std::nullopt,
       true},
      {"403 secondary", TestAnswer(403, secondary), When::kAlways, seconds(60), true},
      {"403 abuse", TestAnswer(403, abuse), When::kAlways, seconds(60), true},
      {"403 secondary retry-after", TestAnswer(403, secondary, {{"Retry-After", "3"}}),
       When::kAlways, seconds(3), true},
      {"retry-after not whole", TestAnswer(503, "", {{"Retry-After", "1.5"}}), When::kAlways,
       std::nullopt, false},
      {"retry-after a date",
       TestAnswer(503, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}), When::kAlways,
       std::nullopt, false},
      {"403 denied", TestAnswer(403, denied), When::kNever, std::nullopt, false},
      {"403 with requests left", TestAnswer(403, denied, {{"X-RateLimit-Remaining", "5"}}),
       When::kNever, std::nullopt, false},
      {"401", TestAnswer(401, ""), When::kNever, std::nullopt, false},
      {"404", TestAnswer(404, ""), When::kNever, std::nullopt, false},
      {"410", TestAnswer(410, ""), When::kNever, std::nullopt, false},
      {"422 retry-after", TestAnswer(422, "", {{"Retry-After", "1"}}), When::kNever, std::nullopt,
       false},
      {"501", TestAnswer(501, ""), When::kNever, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiError error = ClassifyFailure(c.answer, ParseRate(c.answer.headers), kNow);
    EXPECT_EQ(error.retry.when, c.when);
    EXPECT_EQ(error.retry.wait, c.wait);
    EXPECT_EQ(error.rate_limited, c.rate_limited);
  }
}

// The reset lies 125 s after kNow and the clock has moved on by 250 ms, so with the extra second
// the wait is 125 + 1 - 0.25 = 125.75 s. The sub-second part of now must therefore survive the
// calculation.
TEST(RetryAdviceTest, ARequestHeldBackByThePreCheckWaitsUntilASecondAfterTheReset) {
  const RateRecord rate{60, 0, 1'700'000'125};
  const WallClock::time_point now = kNow + milliseconds(250);
  const std::optional<ApiError> refused = RateLimitPreCheck("GET", "u", rate, now);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->rate_limited);
  EXPECT_EQ(refused->retry.when, When::kAlways);
  EXPECT_EQ(refused->retry.wait, milliseconds(125'750));
}

TEST(UntilAfterResetTest, IsNeverNegativeAndNeverOverflows) {
  EXPECT_EQ(UntilAfterReset(1'700'000'000, kNow), seconds(1));
  EXPECT_EQ(UntilAfterReset(1'700'000'000, kNow + milliseconds(400)), milliseconds(600));
  // Reset plus one second is exactly now, so zero comes out by itself here; one millisecond later
  // the sum would be -1 ms and has to be raised to zero.
  EXPECT_EQ(UntilAfterReset(1'699'999'999, kNow), milliseconds(0));
  EXPECT_EQ(UntilAfterReset(1'699'999'999, kNow + milliseconds(1)), milliseconds(0));
  EXPECT_EQ(UntilAfterReset(-5, kNow), milliseconds(0));
  // Neither adding the second nor converting to milliseconds fits in 64 bits for this reset, so
  // the result must stop at kLongestWait.
  EXPECT_EQ(UntilAfterReset(INT64_MAX, kNow), kLongestWait);
}

// A request that may have arrived could already have taken effect, so repeating it is left to
// idempotent requests; one that was not sent can be repeated whatever its method.
TEST(RetryAdviceTest, ADeliveryFailureIsTriedAgainAsFarAsTheRequestGot) {
  EXPECT_EQ(AdviceOnDelivery(http::Delivery::kNotSent).when, When::kAlways);
  EXPECT_EQ(AdviceOnDelivery(http::Delivery::kMayHaveArrived).when, When::kIfIdempotent);
  EXPECT_EQ(AdviceOnDelivery(http::Delivery::kFinal).when, When::kNever);
}

const RetryAdvice kBackOff{When::kAlways, std::nullopt};

// The bases for tries 2 to 5 are 1, 2, 4 and 8 s, so even with a fifth more they sum to at most 18
// s. The 3600 s budget never interferes, and try 6 is refused because the four retries are used.
// The runs repeat because the addition is random.
TEST(RetryPolicyTest, BacksOffByDoublingWithUpToAFifthMoreAtRandom) {
  for (int run = 0; run < 50; ++run) {
    RetryPolicy policy(4, seconds(3600));
    for (int next_try = 2; next_try <= 5; ++next_try) {
      const std::optional<milliseconds> wait =
          policy.NextWait(kBackOff, next_try, Idempotence::kNotIdempotent);
      ASSERT_TRUE(wait);
      const milliseconds base = seconds(1 << (next_try - 2));
      EXPECT_GE(*wait, base);
      EXPECT_LE(*wait, base + base / 5);
    }
    EXPECT_FALSE(policy.NextWait(kBackOff, 6, Idempotence::kNotIdempotent));
  }
}

// The calls share one policy, so their order matters: each granted wait is taken from the 10 s,
// and the try number alone tells how many retries a request has used.
TEST(RetryPolicyTest, EachRequestHasItsOwnRetriesAndTheRunOneBudget) {
  const RetryAdvice asked{When::kAlways, seconds(4)};
  RetryPolicy policy(2, seconds(10));
  EXPECT_EQ(policy.NextWait(asked, 2, Idempotence::kIdempotent), seconds(4));
  EXPECT_EQ(policy.NextWait(asked, 3, Idempotence::kIdempotent), seconds(4));
  EXPECT_FALSE(policy.NextWait(asked, 4, Idempotence::kIdempotent)) << "no retry left";
  // A second request starts its count again, but 4 s more would pass the budget.
  EXPECT_FALSE(policy.NextWait(asked, 2, Idempotence::kIdempotent));
  // Refused waits cost nothing: 4 + 4 s are spent, so 2 s more reaches the budget exactly and is
  // still granted. After that even 1 ms is too much, but a zero wait passes.
  EXPECT_EQ(policy.NextWait({When::kAlways, seconds(2)}, 2, Idempotence::kIdempotent), seconds(2));
  EXPECT_FALSE(policy.NextWait({When::kAlways, milliseconds(1)}, 2, Idempotence::kIdempotent));
  EXPECT_EQ(policy.NextWait({When::kAlways, milliseconds(0)}, 2, Idempotence::kIdempotent),
            milliseconds(0));
}

TEST(RetryPolicyTest, AWaitPastTheBudgetOrAFinalFailureIsNotTriedAgain) {
  // Ten retries keep the count out of play, so the refusals come from the budget or the advice.
  // They leave the budget whole, which is why the last call can still take all 5 s.
  RetryPolicy policy(10, seconds(5));
  EXPECT_FALSE(policy.NextWait({When::kAlways, seconds(60)}, 2, Idempotence::kIdempotent));
  EXPECT_FALSE(policy.NextWait({When::kAlways, kLongestWait}, 2, Idempotence::kIdempotent));
  EXPECT_FALSE(policy.NextWait({When::kNever, seconds(1)}, 2, Idempotence::kIdempotent));
  EXPECT_FALSE(policy.NextWait({When::kIfIdempotent, seconds(1)}, 2, Idempotence::kNotIdempotent));
  EXPECT_EQ(policy.NextWait({When::kIfIdempotent, seconds(5)}, 2, Idempotence::kIdempotent),
            seconds(5));
  EXPECT_FALSE(RetryPolicy().NextWait(kBackOff, 2, Idempotence::kIdempotent)) << "the default";
}

TEST(WaitToRetryTest, LogsTheNextTryOfTheFailedRequestUntilNoRetryIsLeft) {
  RetryPolicy policy(1, seconds(10));
  RequestFailure failure;
  failure.method = "PATCH";
  failure.url = "https://api.example/repos/o/r/issues/comments/7";
  // A zero wait keeps the test from sleeping.
  failure.retry = {When::kAlways, milliseconds(0)};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WaitToRetry(policy, util::Error("PATCH failed", failure), Idempotence::kIdempotent));
  // The failure carries the number of tries made. After two, the next would be the third, which a
  // policy with one retry refuses.
  failure.tries = 2;
  EXPECT_FALSE(WaitToRetry(policy, util::Error("PATCH failed", failure), Idempotence::kIdempotent));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(R"("level":"WARN","msg":")" + test::kRetrying +
                     R"(","method":"PATCH",)"
                     R"("url":"https://api.example/repos/o/r/issues/comments/7",)"
                     R"("attempt":"2","wait":"0s","error":"PATCH failed"})"
                     "\n"),
            std::string::npos)
      << out;
  // The refused second call must not log a retry, so only the first call's line is there.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// The policy has retries and budget to spare; the refusal comes from the error carrying no
// RequestFailure, and so nothing to repeat.
TEST(WaitToRetryTest, AnErrorOfNoRequestIsNotTriedAgain) {
  RetryPolicy policy(3, seconds(10));
  EXPECT_FALSE(WaitToRetry(policy, util::Error("no request"), Idempotence::kIdempotent));
}

// Trailing zeros of the fraction are dropped but inner ones kept, so 1050 ms gives "1.05s" and
// 1001 ms "1.001s". Seconds are never turned into minutes.
TEST(FormatWaitTest, WritesSecondsWithTheirFractionAndMillisecondsBelowASecond) {
  const std::vector<std::pair<milliseconds, std::string>> cases = {
      {milliseconds(0), "0s"},           {milliseconds(1), "1ms"},
      {milliseconds(250), "250ms"},      {milliseconds(999), "999ms"},
      {milliseconds(1000), "1s"},        {milliseconds(1200), "1.2s"},
      {milliseconds(1137), "1.137s"},    {milliseconds(1050), "1.05s"},
      {milliseconds(1001), "1.001s"},    {milliseconds(60000), "60s"},
      {milliseconds(125750), "125.75s"},
  };
  for (const auto& [wait, text] : cases) EXPECT_EQ(FormatWait(wait), text) << wait.count();
}

}  // namespace
}  // namespace tuvo::clients::github
