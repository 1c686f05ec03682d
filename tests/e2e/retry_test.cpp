// Trying a request of the comment step again, end to end against the HTTPS
// comment store on loopback made to fail on command: which failures are tried
// again (TUVO_EVAL_RETRIES), how long each wait is and how much waiting
// TUVO_EVAL_RETRY_BUDGET allows, that a request whose answer was lost never
// makes a second comment, and that without those settings each failure is
// tried once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/aligned_clock.h"
#include "tests/common/fake_github.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::AlignedNow;
using test::FakeGithubOptions;
using test::Fault;
using test::kCommentCreated;
using test::kCommentUnchanged;
using test::kCommentUpdated;
using test::kExecuting;
using test::kRetrying;
using test::RecordedRequest;
using test::Reply;
using test::ServerOptions;
using test::StoredComment;
using test::TempDir;

// The tests compare stored comment bodies with this text exactly, so its final newline must reach
// the store unchanged.
const std::string kSummary = "<h2>Eval results</h2>\n<p>score 0.93</p>\n";
// Three raw strings join into a single JSON object; the breaks fall inside words and sentences, so
// a space lost at the end of the first piece would change the message that kSecondaryLimitError
// expects.
const std::string kSecondaryLimit =
    R"({"message":"You have exceeded a secondary rate limit. Please wait a few minutes before )"
    R"(you try again.","documentation_url":"https://docs.github.com/rest/using-the-rest-api/)"
    R"(rate-limits-for-the-rest-api#about-secondary-rate-limits"})";
// The program's rendering of kSecondaryLimit: status, message, then an empty bracket pair. The
// documentation_url does not appear in it. As the status is part of the text, it fits only faults
// that answer 403.
const std::string kSecondaryLimitError =
    "403 You have exceeded a secondary rate limit. Please wait a few minutes before you try "
    "again. []";

// A wait as the program writes it ("1s", "1.137s", "250ms", "1m5s") in
// seconds; none when text is no such wait.
std::optional<double> WaitSeconds(const std::string& text) {
  // Group 1 is the optional minutes, group 2 the amount and group 3 its unit. For "250ms" the
  // minutes group first takes "250m", finds no digits after it and backs off, so the unit becomes
  // "ms". Text with hours in it does not match. The pattern is static because compiling a regex is
  // slow.
  static const std::regex wait(R"(^(?:([0-9]+)m)?([0-9]+(?:\.[0-9]+)?)(ms|s)$)");
  std::smatch match;
  // The match keeps iterators into text, so text has to stay alive while the groups are read
  // below.
  if (!std::regex_match(text, match, wait)) return std::nullopt;
  const double minutes = match[1].matched ? std::stod(match[1].str()) : 0;
  const double amount = std::stod(match[2].str());
  // "1m5s" gives 1 * 60 + 5 = 65, and "250ms" gives 0 * 60 + 250 / 1000 = 0.25.
  return minutes * 60 + (match[3] == "ms" ? amount / 1000 : amount);
}

// Checks a "retrying request" record: a WARN line whose keys come in their
// order, the try about to be made, a wait from low to high seconds, and an
// error that error_pattern matches.
void ExpectRetry(const LogRecord& record, const std::string& method, const std::string& url,
                 int attempt, double low, double high, const std::string& error_pattern) {
  EXPECT_EQ(record.value("level", ""), "WARN");
  const auto attributes = LogAttributes(record);
  // The checks below index attributes 1 to 5, so a wrong set of keys has to stop here. ASSERT
  // leaves just this helper, and the calling test goes on with its own checks.
  ASSERT_EQ(Keys(attributes),
            (std::vector<std::string>{"msg", "method", "url", "attempt", "wait", "error"}));
  EXPECT_EQ(attributes[1].second, method);
  EXPECT_EQ(attributes[2].second, url);
  EXPECT_EQ(attributes[3].second, std::to_string(attempt));
  // The wait is read back from its text so that it can be held against a range; an unreadable one
  // ends the helper before it is dereferenced.
  const std::optional<double> wait = WaitSeconds(attributes[4].second);
  ASSERT_TRUE(wait) << attributes[4].second;
  // Both bounds are inclusive, so a caller that passes the same number as low and high demands
  // exactly that wait.
  EXPECT_GE(*wait, low) << attributes[4].second;
  EXPECT_LE(*wait, high) << attributes[4].second;
  // regex_match needs the pattern to cover the whole error, so callers pass literal text through
  // Escaped and add a wildcard themselves where the end varies.
  EXPECT_TRUE(std::regex_match(attributes[5].second, std::regex(error_pattern)))
      << attributes[5].second << "\ndoes not match\n"
      << error_pattern;
}

// Seconds from the arrival of request first to that of request second.
double Gap(const RecordedRequest& first, const RecordedRequest& second) {
  // The times are taken where the server receives the requests, so the gap holds the wait plus the
  // time for answering and for a slow run. Tests therefore check it against a lower bound and
  // leave the upper bound to the logged wait.
  return std::chrono::duration<double>(second.received - first.received).count();
}

// How often line is in lines.
std::ptrdiff_t Count(const std::vector<std::string>& lines, const std::string& line) {
  // The result is signed, like that of std::count, so it compares with plain integer literals
  // without a sign mismatch.
  return std::count(lines.begin(), lines.end(), line);
}

// An answer of status and body whose rate figures say that the limit of 60 is
// used up until 2 s after the whole second it is made in.
Fault ExhaustedOnce(std::string method, std::string path_part, int status, std::string body) {
  Fault fault;
  fault.method = std::move(method);
  fault.path_part = std::move(path_part);
  // The reply is built when the fault is hit, not when the test sets it up; otherwise starting the
  // program would use up part of the 2 s before the reset. The lambda owns its copy of body,
  // because the fault outlives this function.
  fault.make_reply = [status, body = std::move(body)] {
    // The cast drops the fraction of the second: a time of 1000.15 s gives made = 1000 and reset =
    // 1002, which is 1.85 s ahead. The header carries whole seconds, so the fraction has to be
    // known for the wait to be predictable.
    const auto made =
        std::chrono::duration_cast<std::chrono::seconds>(AlignedNow().time_since_epoch());
    const std::int64_t reset = made.count() + 2;
    return Reply::With(status, body,
                       {{"X-RateLimit-Limit", "60"},
                        {"X-RateLimit-Remaining", "0"},
                        {"X-RateLimit-Reset", std::to_string(reset)}});
  };
  return fault;
}

// Each case breaks one kind of request once and expects the full sequence of requests, with the
// retry right behind the failure and nothing before it sent again. Cases with existing comments
// reach the requests that update mode sends only when it finds a marked comment.
TEST(RetryTest, EachRequestIsTriedAgainAfterAServerError) {
  // Every member has an initializer, so a case names only what differs from an empty, plain-mode
  // run.
  struct Case {
    const char* name{};
    FakeGithubOptions options{};
    std::vector<StoredComment> existing{};
    Settings settings{};
    Fault fault{};
    std::vector<std::string> requests{};  // the failed one and its retry in turn
    // The retry is expected at tried + 1; both positions are used to measure the wait between
    // them.
    std::size_t tried{};                  // the index of the failed one in requests
    std::string method{};                 // of the failed request
    std::string path{};                   // of the failed request, after the base address
    // An answer without a JSON message leaves the message part empty, which is why such errors
    // have two spaces, as in ": 502  []".
    std::string error{};                  // after "METHOD ADDRESS"
    std::string last{};                   // the last log message
  };
  // These settings also serve as a flag: the end of the loop compares a case's settings with them
  // to decide whether the stored body starts with the marker.
  const Settings update = {{"TUVO_EVAL_COMMENT_MODE", "update"}};
  // There is no leading slash because the path is appended to the base address; the expected
  // request lines add the slash. The store numbers comments from 1001, so this is the existing
  // comment and 1002 is the one the run posts.
  const std::string comment_1001 = "repos/octo-org/evals/issues/comments/1001";
  const std::string comment_1002 = "repos/octo-org/evals/issues/comments/1002";
  // With both ways of learning the identity switched off, the run does not patch the comment it
  // found straight away. It posts its own as 1002, lists again, patches 1001 and deletes 1002, and
  // so reaches the DELETE this case needs.
  FakeGithubOptions no_identity;
  no_identity.graphql = false;
  no_identity.user_endpoint = false;
  // GET user is asked after the GraphQL query has failed, so that query must be off for the
  // request to occur at all. The PATCH case, with GraphQL on, goes from POST /graphql straight to
  // the PATCH.
  FakeGithubOptions no_graphql;
  no_graphql.graphql = false;
  const Case cases[] = {
      {.name = "the comment POST",
       .fault = Failing("POST", kCommentsTarget, 502, "<html><h1>502 Bad Gateway</h1></html>"),
       .requests = {"GET " + kPullTarget, "POST " + kCommentsTarget, "POST " + kCommentsTarget},
       .tried = 1,
       .method = "POST",
       .path = kCommentsPath,
       .error = ": 502  []",
       .last = kRetrying},
      {.name = "the pull request",
       .fault = Failing("GET", kPullTarget, 500, R"({"message":"Server Error"})"),
       .requests = {"GET " + kPullTarget, "GET " + kPullTarget, "POST " + kCommentsTarget},
       .tried = 0,
       .method = "GET",
       .path = kPullPath,
       .error = ": 500 Server Error []",
       .last = kRetrying},
      {.name = "a list page",
       .settings = update,
       .fault = Failing("GET", kListTarget, 503, R"({"message":"Service Unavailable"})"),
       .requests = {"GET " + kPullTarget, "GET " + kListTarget, "GET " + kListTarget,
                    "POST " + kCommentsTarget, "GET " + kListTarget},
       .tried = 1,
       .method = "GET",
       .path = kCommentsPath + "?per_page=100",
       .error = ": 503 Service Unavailable []",
       .last = kCommentCreated},
      {.name = "the GraphQL identity query",
       .existing = {Comment(kMarker + "\nold")},
       .settings = update,
       .fault = Failing("POST", "/graphql", 504),
       .requests = {"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql", "POST /graphql",
                    "PATCH /" + comment_1001},
       .tried = 2,
       .method = "POST",
       .path = "graphql",
       .error = ": 504  []",
       .last = kCommentUpdated},
      {.name = "GET user",
       .options = no_graphql,
       .existing = {Comment(kMarker + "\nold")},
       .settings = update,
       .fault = Failing("GET", "/user", 429, R"({"message":"Too Many Requests"})"),
       .requests = {"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql", "GET /user",
                    "GET /user", "PATCH /" + comment_1001},
       .tried = 3,
       .method = "GET",
       .path = "user",
       .error = ": 429 Too Many Requests []",
       .last = kCommentUpdated},
      {.name = "the PATCH",
       .existing = {Comment(kMarker + "\nold")},
       .settings = update,
       .fault = Failing("PATCH", comment_1001, 502),
       .requests = {"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql",
                    "PATCH /" + comment_1001, "PATCH /" + comment_1001},
       .tried = 3,
       .method = "PATCH",
       .path = comment_1001,
       .error = ": 502  []",
       .last = kCommentUpdated},
      {.name = "the DELETE of a comment that gives way",
       .options = no_identity,
       .existing = {Comment(kMarker + "\nold")},
       .settings = update,
       .fault = Failing("DELETE", comment_1002, 503, R"({"message":"Service Unavailable"})"),
       .requests = {"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql", "GET /user",
                    "POST " + kCommentsTarget, "GET " + kListTarget, "PATCH /" + comment_1001,
                    "DELETE /" + comment_1002, "DELETE /" + comment_1002},
       .tried = 7,
       .method = "DELETE",
       .path = comment_1002,
       .error = ": 503 Service Unavailable []",
       .last = kCommentUpdated},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new service for each case gives an empty request record and comment numbers that start at
    // 1001 again, which the expected paths rely on.
    Service service(test.options);
    for (const StoredComment& comment : test.existing) service.github.Add(comment);
    service.github.Fail(test.fault);
    Settings settings = test.settings;
    // Three retries are allowed while the fault strikes once, so the single retry record expected
    // below also shows that a success ends the retrying.
    settings.emplace_back("TUVO_EVAL_RETRIES", "3");
    const Outcome outcome = RunWithSummary(service.Env(settings), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(service.Requests(), test.requests);
    const std::vector<LogRecord> retries = LogRecords(outcome.out, kRetrying);
    // retries[0] is read next, so any other count ends the test here, with the program's output as
    // the explanation.
    ASSERT_EQ(retries.size(), 1u) << outcome.out;
    // The failed request was try 1, so the record announces try 2. The first wait is 1 s plus up
    // to a fifth, hence 1.0 to 1.2.
    ExpectRetry(retries[0], test.method, service.Url(test.path), 2, 1.0, 1.2,
                Escaped(test.method + " " + service.Url(test.path) + test.error));
    // A plain-mode success logs nothing of its own, so there the retry record stays last; update
    // mode ends with a created or updated message.
    EXPECT_EQ(LogMessages(outcome.out).back(), test.last);
    const std::vector<RecordedRequest> requests = service.server.requests();
    // This guards both indexes below: for the DELETE case tried is 7, so at least 9 requests must
    // have arrived.
    ASSERT_GT(requests.size(), test.tried + 1);
    EXPECT_GE(Gap(requests[test.tried], requests[test.tried + 1]), 1.0);
    // The connection stayed open, so the retry went over it too.
    EXPECT_EQ(service.server.connections(), 1);
    ASSERT_FALSE(service.github.comments().empty());
    // Only update mode puts the marker line before the summary. In the DELETE case the run's own
    // comment is gone by now, so back() is the patched comment 1001.
    const std::string prefix = test.settings == update ? kMarker + "\n" : "";
    EXPECT_EQ(service.github.comments().back().body, prefix + kSummary);
  }
}

// Two retries make three tries in all, and all of them fail.
TEST(RetryTest, AfterTheLastRetryTheErrorIsAsWithout) {
  Service service;
  // Exactly three failures are set up, so a fourth try would be answered normally and the run
  // would wrongly exit with 0.
  service.github.Fail(
      Failing("GET", kPullTarget, 503, R"({"message":"Service Unavailable"})", /*times=*/3));
  const Outcome outcome = RunWithSummary(service.Env({{"TUVO_EVAL_RETRIES", "2"}}), kSummary);
  // The same text is expected in both retry records and in the final error: the number of tries is
  // not mentioned in it.
  const std::string error = "GET " + service.Url(kPullPath) + ": 503 Service Unavailable []";
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal(error));
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kRetrying, kRetrying}));
  const std::vector<LogRecord> retries = LogRecords(outcome.out, kRetrying);
  ASSERT_EQ(retries.size(), 2u);
  // The wait doubles, with up to a fifth more.
  ExpectRetry(retries[0], "GET", service.Url(kPullPath), 2, 1.0, 1.2, Escaped(error));
  // The second wait starts from 2 * 1 s and may grow by a fifth of that, 0.4 s, giving 2.0 to 2.4.
  ExpectRetry(retries[1], "GET", service.Url(kPullPath), 3, 2.0, 2.4, Escaped(error));
  const std::vector<RecordedRequest> requests = service.server.requests();
  // Comparing the whole list also proves that there are three requests, so the indexes below are
  // valid.
  ASSERT_EQ(service.Requests(), std::vector<std::string>(3, "GET " + kPullTarget));
  EXPECT_GE(Gap(requests[0], requests[1]), 1.0);
  EXPECT_GE(Gap(requests[1], requests[2]), 2.0);
}

TEST(RetryTest, RetryAfterOrARateLimitsResetSetsTheWait) {
  struct Case {
    const char* name{};
    Fault fault{};
    std::vector<std::string> requests{};
    std::string method{};               // the request tried again
    std::string path{};                 // of that request, after the base address
    std::string error{};                // after "METHOD " + the address
    bool error_goes_on{};               // whether error is only how it starts
    double low{};                       // the least wait logged, in seconds
    double high{};                      // the longest wait logged, in seconds
    std::optional<std::string> wait{};  // the wait as logged, when it is known to the letter
    std::size_t waited_after{};         // the index of the request the wait came after
    double gap{};                       // the least seconds from that request to the next
  };
  const Case cases[] = {
      {.name = "a 429 to the pull request",
       .fault = Failing("GET", kPullTarget, 429, R"({"message":"Too Many Requests"})", 1,
                        {{"Retry-After", "1"}}),
       .requests = {"GET " + kPullTarget, "GET " + kPullTarget, "POST " + kCommentsTarget},
       .method = "GET",
       .path = kPullPath,
       .error = ": 429 Too Many Requests []",
       .low = 1,
       .high = 1,
       .wait = "1s",
       .waited_after = 0,
       .gap = 1},
      // A secondary limit waits 60 s unless the answer says otherwise.
      {.name = "a secondary limit on the comment",
       .fault = Failing("POST", kCommentsTarget, 403, kSecondaryLimit, 1, {{"Retry-After", "2"}}),
       .requests = {"GET " + kPullTarget, "POST " + kCommentsTarget, "POST " + kCommentsTarget},
       .method = "POST",
       .path = kCommentsPath,
       .error = ": " + kSecondaryLimitError,
       .low = 2,
       .high = 2,
       .wait = "2s",
       .waited_after = 1,
       .gap = 2},
      // A primary limit used up, as the answer to the pull request, which
      // comes first, tells. That answer came 0.1 to 0.2 s past a second, 2 s
      // before the reset: the wait to a second after the reset is 2.8 to 2.9 s
      // less the time the answer took to be read, which a slow run (valgrind)
      // makes long. Until the reset alone it would be 1.8 to 1.9 s; the gap
      // between the tries tells the two apart for certain.
      {.name = "a 403 to the pull request",
       .fault = ExhaustedOnce(
           "GET", kPullTarget, 403,
           R"({"message":"API rate limit exceeded for 127.0.0.1.",)"
           R"("documentation_url":"https://docs.github.com/rest/overview/rate-limits"})"),
       .requests = {"GET " + kPullTarget, "GET " + kPullTarget, "POST " + kCommentsTarget},
       .method = "GET",
       .path = kPullPath,
       .error = ": 403 API rate limit exceeded for 127.0.0.1. [rate reset in ",
       .error_goes_on = true,
       .low = 2.0,
       .high = 3.0,
       .waited_after = 0,
       .gap = 2.5},
      // The limit's pre-check refuses the comment locally; that counts as a try.
      {.name = "the pre-check of the comment",
       .fault = ExhaustedOnce("GET", kPullTarget, 200, R"({"number":42,"title":"Add evals"})"),
       .requests = {"GET " + kPullTarget, "POST " + kCommentsTarget},
       .method = "POST",
       .path = kCommentsPath,
       .error = ": 403 API rate limit of 60 still exceeded until ",
       .error_goes_on = true,
       .low = 2.0,
       .high = 3.0,
       .waited_after = 0,
       .gap = 2.5},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Service service;
    service.github.Fail(test.fault);
    const Outcome outcome = RunWithSummary(service.Env({{"TUVO_EVAL_RETRIES", "1"}}), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(service.Requests(), test.requests);
    const std::vector<LogRecord> retries = LogRecords(outcome.out, kRetrying);
    ASSERT_EQ(retries.size(), 1u) << outcome.out;
    ExpectRetry(retries[0], test.method, service.Url(test.path), 2, test.low, test.high,
                Escaped(test.method + " " + service.Url(test.path) + test.error) +
                    (test.error_goes_on ? ".*" : ""));
    if (test.wait) {
      EXPECT_EQ(LogValue(outcome.out, kRetrying, "wait"), *test.wait);
    }
    const std::vector<RecordedRequest> requests = service.server.requests();
    ASSERT_EQ(requests.size(), test.requests.size());
    EXPECT_GE(Gap(requests[test.waited_after], requests[test.waited_after + 1]), test.gap);
    EXPECT_EQ(service.github.comments().size(), 1u);
  }
}

// A wait that does not fit is not shortened: the run gives up at once with the error of the last
// try. The budget covers the waits added together, so with a budget of 2 a first wait of 1.0 to
// 1.2 s leaves at most 1.0 s, too little for the second of at least 2.0 s.
TEST(RetryTest, NoWaitGoesPastTheBudget) {
  struct Case {
    const char* name{};
    Fault fault{};
    std::string budget{};
    std::size_t retries{};  // the retries made before the budget ran out
    std::string error{};    // after the base address
    std::vector<std::string> requests{};
  };
  const Case cases[] = {
      // A secondary limit without Retry-After would wait 60 s.
      {.name = "a secondary limit",
       .fault = Failing("GET", kPullTarget, 403, kSecondaryLimit),
       .budget = "5",
       .retries = 0,
       .error = kPullPath + ": " + kSecondaryLimitError,
       .requests = std::vector<std::string>(1, "GET " + kPullTarget)},
      // 1 to 1.2 s fit, and 2 to 2.4 s more do not.
      {.name = "a second wait",
       .fault =
           Failing("GET", kPullTarget, 503, R"({"message":"Service Unavailable"})", /*times=*/6),
       .budget = "2",
       .retries = 1,
       .error = kPullPath + ": 503 Service Unavailable []",
       .requests = std::vector<std::string>(2, "GET " + kPullTarget)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Service service;
    service.github.Fail(test.fault);
    // Five retries allow six tries, and the 503 case fails six times, so neither the retry count
    // nor a success can end the run before the budget does.
    const Outcome outcome = RunWithSummary(
        service.Env({{"TUVO_EVAL_RETRIES", "5"}, {"TUVO_EVAL_RETRY_BUDGET", test.budget}}),
        kSummary);
    EXPECT_EQ(outcome.exit_code, 1);
    // test.error begins with the path, so Url puts the base address in front of path and message
    // together.
    EXPECT_EQ(outcome.err, Fatal("GET " + service.Url(test.error)));
    EXPECT_EQ(LogRecords(outcome.out, kRetrying).size(), test.retries) << outcome.out;
    EXPECT_EQ(service.Requests(), test.requests);
  }
}

// These failures would come out the same on another try, so with three retries allowed the run
// must still stop after the first, with no retry record.
TEST(RetryTest, WhatCannotSucceedIsNeverTriedAgain) {
  struct Case {
    const char* name;
    Fault fault;
    std::vector<std::string> requests;
    // Answers with an error status are reported with the method in capitals, as in "GET address:
    // 404". Failures below HTTP read "Get", with the address in quotes.
    std::string error;  // %BASE% stands for the server's address
    bool untrusted = false;
  };
  const Case cases[] = {
      {"404",
       Failing("GET", kPullTarget, 404, R"({"message":"Not Found"})"),
       {"GET " + kPullTarget},
       "GET %BASE%" + kPullPath + ": 404 Not Found []"},
      {"422",
       Failing("POST", kCommentsTarget, 422, R"({"message":"Validation Failed"})"),
       {"GET " + kPullTarget, "POST " + kCommentsTarget},
       "POST %BASE%" + kCommentsPath + ": 422 Validation Failed []"},
      {"401",
       Failing("GET", kPullTarget, 401, R"({"message":"Bad credentials"})"),
       {"GET " + kPullTarget},
       "GET %BASE%" + kPullPath + ": 401 Bad credentials []"},
      {"403 that is no rate limit",
       Failing("POST", kCommentsTarget, 403, kNotAccessible),
       {"GET " + kPullTarget, "POST " + kCommentsTarget},
       "POST %BASE%" + kCommentsPath + ": 403 Resource not accessible by integration []"},
      {"410",
       Failing("GET", kPullTarget, 410, R"({"message":"Gone"})"),
       {"GET " + kPullTarget},
       "GET %BASE%" + kPullPath + ": 410 Gone []"},
      {"a redirect without a Location",
       Failing("GET", kPullTarget, 302),
       {"GET " + kPullTarget},
       "GET %BASE%" + kPullPath + ": 302  []"},
      {"an untrusted certificate",
       {},
       {},
       "Get \"%BASE%" + kPullPath +
           "\": SSL certificate problem: unable to get local issuer certificate",
       true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ServerOptions server_options;
    server_options.untrusted = test.untrusted;
    // The address is not known until the server exists, which is why the table holds %BASE% and it
    // is replaced after the run.
    Service service({}, server_options);
    service.github.Fail(test.fault);
    const Outcome outcome = RunWithSummary(service.Env({{"TUVO_EVAL_RETRIES", "3"}}), kSummary);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, Fatal(ReplaceAll(test.error, "%BASE%", service.server.base_url())));
    EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
    EXPECT_EQ(service.Requests(), test.requests);
    // With the untrusted certificate the handshake fails before a request is sent, so the request
    // list would be empty however many tries were made. The number of connections shows that there
    // was one.
    EXPECT_EQ(service.server.connections(), 1);
  }
}

TEST(RetryTest, ARefusedConnectionIsTriedAgain) {
  ServerOptions server_options;
  // The server has its port from the start, so the address can be handed to the program, but it
  // refuses connections until Listen is called.
  server_options.listen_later = true;
  Service service({}, server_options);
  TempDir dir;
  // The evaluated command creates this file, which tells the listener thread that the program is
  // about to make its first request.
  const std::string evaluated = dir.path() + "/evaluated";
  // Written by this thread and read by the listener, hence atomic. It ends the polling if the file
  // never appears.
  std::atomic<bool> over = false;
  // The first try is refused right after the evaluation; the server listens
  // 0.5 s later, well before the retry 1 to 1.2 s after that try.
  std::thread listener([&] {
    while (!over && !std::filesystem::exists(evaluated)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    service.server.Listen();
  });
  // This call returns when the program has ended, so the server has to be opened from another
  // thread in the meantime.
  const Outcome outcome = RunWithSummary(service.Env({{"TUVO_EVAL_RETRIES", "2"}}), kSummary,
                                         {"/bin/sh", "-c", "touch " + evaluated});
  // Set before the join: if the command never ran, the listener would otherwise poll forever and
  // the join would hang.
  over = true;
  // The join comes before the checks because a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the process.
  listener.join();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kRetrying}));
  const std::vector<LogRecord> retries = LogRecords(outcome.out, kRetrying);
  ASSERT_EQ(retries.size(), 1u);
  const std::string url = service.Url(kPullPath);
  // The message contains the milliseconds the connection attempt took, so that part and the reason
  // after it are matched by a pattern. The port is known and compared literally.
  ExpectRetry(retries[0], "GET", url, 2, 1.0, 1.2,
              Escaped("Get \"" + url + "\": Failed to connect to 127.0.0.1 port " +
                      std::to_string(service.server.port()) + " after ") +
                  "[0-9]+ ms: .+");
  // The refused try never reached the server, so the pull request appears once although it was
  // tried twice.
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "POST " + kCommentsTarget}));
  EXPECT_EQ(service.github.comments().size(), 1u);
}

TEST(RetryTest, AClosedConnectionAfterTheCommentWasSentNeverMakesTwoComments) {
  Service create;
  // The store keeps the comment and then closes the connection without an answer, so the program
  // sees a failure although its request succeeded.
  create.github.Fail(StoredThenClosed());
  Outcome outcome = RunWithSummary(create.Env({{"TUVO_EVAL_RETRIES", "3"}}), kSummary);
  // Whether the comment was made cannot be known, so a new one is never tried.
  EXPECT_EQ(outcome.exit_code, 1);
  // kClosedError begins with the quote that closes the address.
  EXPECT_EQ(outcome.err, Fatal("Post \"" + create.Url(kCommentsPath) + kClosedError));
  EXPECT_EQ(LogRecords(outcome.out, kRetrying).size(), 0u);
  EXPECT_EQ(create.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "POST " + kCommentsTarget}));
  // The run reports an error, yet its comment exists; a retry of the POST would have made it two.
  EXPECT_EQ(create.github.comments().size(), 1u);

  // In update mode the list, read again, shows the comment that arrived.
  Service update;
  update.github.Fail(StoredThenClosed());
  outcome = RunWithSummary(
      update.Env({{"TUVO_EVAL_COMMENT_MODE", "update"}, {"TUVO_EVAL_RETRIES", "3"}}), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  // The lost answer counts as a retry here, but what is repeated is the listing and not the POST.
  EXPECT_EQ(LogRecords(outcome.out, kRetrying).size(), 1u) << outcome.out;
  const std::string last = LogMessages(outcome.out).back();
  // Both endings are accepted, since either way the comment found in the list ends up with the
  // right body.
  EXPECT_TRUE(last == kCommentUnchanged || last == kCommentUpdated) << last;
  const std::vector<std::string> requests = update.Requests();
  EXPECT_EQ(Count(requests, "POST " + kCommentsTarget), 1);
  EXPECT_EQ(Count(requests, "GET " + kPullTarget), 1) << "the pull request is read once";
  ASSERT_GE(requests.size(), 4u);
  // Requests 0 to 2 are the pull request, the first list and the POST. The retry must go on with
  // the list, where a comment that was stored can be seen.
  EXPECT_EQ(requests[3], "GET " + kListTarget);
  ASSERT_EQ(update.github.comments().size(), 1u);
  EXPECT_EQ(update.github.comments()[0].body, kMarker + "\n" + kSummary);
}

// Sending the same PATCH twice leaves the same body, so unlike a POST it may be repeated after a
// lost answer.
TEST(RetryTest, EachTryOfARepeatableRequestSendsIt) {
  // The PATCH's kept-alive connection is reset instead of answered, and so is
  // the fresh connection on which libcurl would resend it at once: the one
  // retry allowed must still carry the PATCH.
  Service service;
  service.github.Add(Comment(kMarker + "\nold"));
  Fault reset;
  reset.method = "PATCH";
  reset.path_part = "/issues/comments/1001";
  reset.reply.ending = Reply::Ending::kReset;
  // Without this, libcurl's own resend on a fresh connection could succeed, and the program's
  // retry would not be exercised.
  reset.reply.reset_next_connections = 1;
  service.github.Fail(reset);
  const Outcome outcome = RunWithSummary(service.UpdateEnv({{"TUVO_EVAL_RETRIES", "1"}}), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out),
            (std::vector<std::string>{kExecuting, kRetrying, kCommentUpdated}));
  const std::string patch = "PATCH /repos/octo-org/evals/issues/comments/1001";
  // The PATCH is recorded twice: the one that was reset and the retry. The resend in between dies
  // with its connection and leaves no request in the record.
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql",
                                      patch, patch}));
  // Confirms that the fresh connection was really opened and reset, so the test cannot pass
  // without the situation it is about.
  EXPECT_EQ(service.server.reset_connections(), 1);
  ASSERT_EQ(service.github.comments().size(), 1u);
  EXPECT_EQ(service.github.comments()[0].body, kMarker + "\n" + kSummary);
}

TEST(RetryTest, ARaceWithALostAnswerEndsWithOneComment) {
  // Another job's marked comment 1001 is made after this run lists the
  // comments (the first list is answered empty) and before its POST, stored
  // as 1002; then one answer of the run is lost.
  struct Case {
    const char* name{};
    Fault fault{};
    // The body of a third job's comment made after the faulty request was
    // carried out; "" for none.
    std::string made_meanwhile{};
    std::vector<std::string> requests{};
    // The complete final content of the store, so a comment wrongly deleted or left behind fails
    // the case as well.
    std::vector<std::pair<std::int64_t, std::string>> left{};  // id and body
    std::string error{};  // on standard error, "" for a run that ends well
  };
  const std::string body = kMarker + "\n" + kSummary;
  // This body differs from the run's own, so any rewriting of the third job's comment would show.
  const std::string third = kMarker + "\na third job's";
  const std::string comment_1001 = "/repos/octo-org/evals/issues/comments/1001";
  const std::string comment_1002 = "/repos/octo-org/evals/issues/comments/1002";
  // After a lost POST the run does not know the number of its comment. It lists again, asks for
  // its identity, patches the older 1001 and deletes 1002. In the DELETE cases the POST was
  // answered, and no identity query is expected.
  const std::vector<std::string> post_lost = {"GET " + kPullTarget,      "GET " + kListTarget,
                                              "POST " + kCommentsTarget, "GET " + kListTarget,
                                              "POST /graphql",           "PATCH " + comment_1001,
                                              "DELETE " + comment_1002};
  Fault delete_lost;
  delete_lost.method = "DELETE";
  delete_lost.path_part = comment_1002;
  delete_lost.reply.ending = Reply::Ending::kNoAnswer;
  // The comment is removed before the answer is lost, so the retried DELETE is met with a 404. The
  // run may take that as done, because an earlier DELETE of its own was sent.
  delete_lost.carried_out = true;
  const Case cases[] = {
      {.name = "the POST's answer: the list read again shows both, and the run's own goes",
       .fault = StoredThenClosed(),
       .requests = post_lost,
       .left = {{1001, body}}},
      {.name = "the POST's answer, and a third job's comment comes: only the run's own goes",
       .fault = StoredThenClosed(),
       .made_meanwhile = third,
       .requests = post_lost,
       .left = {{1001, body}, {1003, third}}},
      {.name = "the DELETE's answer: a 404 to its retry means it is gone",
       .fault = delete_lost,
       .requests = {"GET " + kPullTarget, "GET " + kListTarget, "POST " + kCommentsTarget,
                    "GET " + kListTarget, "PATCH " + comment_1001, "DELETE " + comment_1002,
                    "DELETE " + comment_1002},
       .left = {{1001, body}}},
      {.name = "none, but a first DELETE is answered 404: an error as without retries",
       .fault = Failing("DELETE", comment_1002, 404, R"({"message":"Not Found"})"),
       .requests = {"GET " + kPullTarget, "GET " + kListTarget, "POST " + kCommentsTarget,
                    "GET " + kListTarget, "PATCH " + comment_1001, "DELETE " + comment_1002},
       .left = {{1001, body}, {1002, body}},
       .error = "DELETE %BASE%repos/octo-org/evals/issues/comments/1002: 404 Not Found []"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Service service;
    service.github.Add(Comment(kMarker + "\nanother job's"));
    // The comment of the other job is in the store from the start; one empty answer to the first
    // list makes it look as if it came later. The second list is answered from the store and shows
    // it.
    service.github.Fail(Failing("GET", kListTarget, 200, "[]"));
    // A copy, because the table is const and the reply function below needs this iteration's
    // service.
    Fault fault = test.fault;
    if (!test.made_meanwhile.empty()) {
      // The faulty request has been carried out by the time this runs, so the run's comment
      // already has 1002 and the third job's gets 1003. The references stay valid because service
      // and test outlive the run; the reply is copied out of the fault.
      fault.make_reply = [&service, &test, reply = fault.reply] {
        service.github.Add(Comment(test.made_meanwhile));
        return reply;
      };
    }
    service.github.Fail(fault);
    const Outcome outcome =
        RunWithSummary(service.UpdateEnv({{"TUVO_EVAL_RETRIES", "3"}}), kSummary);
    const std::string error = ReplaceAll(test.error, "%BASE%", service.server.base_url());
    // An empty expected error means empty standard error, without the prefix that Fatal adds.
    EXPECT_EQ(outcome.err, error.empty() ? "" : Fatal(error));
    EXPECT_EQ(outcome.exit_code, error.empty() ? 0 : 1);
    EXPECT_EQ(service.Requests(), test.requests);
    EXPECT_EQ(Bodies(service.github), test.left);
    // The 404 case ends with an error, so only the runs that succeed are expected to finish with
    // the updated message.
    if (error.empty()) {
      EXPECT_EQ(LogMessages(outcome.out).back(), kCommentUpdated);
    }
  }
}

// All the settings are given but nothing fails, so the log and the requests must be those of a
// plain run.
TEST(RetryTest, ASuccessLooksAsWithoutTheSettings) {
  Service service;
  const Outcome outcome = RunWithSummary(service.Env({{"TUVO_EVAL_RETRIES", "3"},
                                                      {"TUVO_EVAL_RETRY_BUDGET", "10"},
                                                      {"TUVO_EVAL_COMMENT_FAILURE", "warn"},
                                                      {"TUVO_EVAL_DRY_RUN", "0"}}),
                                         kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "POST " + kCommentsTarget}));
}

// Checks failures of several kinds against three ways of leaving the settings at their defaults.
// Even a 429 with Retry-After must end the run at once instead of causing a wait.
TEST(DefaultRetryTest, EachFailureIsTriedOnce) {
  struct Case {
    const char* name{};
    Fault fault{};
    std::vector<std::string> requests{};
    std::string error{};  // a pattern; %BASE% stands for the server's address
    // How many comments the store holds afterwards: 1 where the comment arrived but its answer was
    // lost, 0 for the other failures.
    std::size_t comments = 0;
    // When false the server is never told to listen, so every connection is refused.
    bool listening = true;
  };
  const Case cases[] = {
      {.name = "502",
       .fault = Failing("GET", kPullTarget, 502, "<html>Bad Gateway</html>"),
       .requests = {"GET " + kPullTarget},
       .error = Escaped("GET %BASE%" + kPullPath + ": 502  []")},
      {.name = "503",
       .fault = Failing("POST", kCommentsTarget, 503, R"({"message":"Service Unavailable"})"),
       .requests = {"GET " + kPullTarget, "POST " + kCommentsTarget},
       .error = Escaped("POST %BASE%" + kCommentsPath + ": 503 Service Unavailable []")},
      {.name = "429",
       .fault = Failing("GET", kPullTarget, 429, R"({"message":"Too Many Requests"})", 1,
                        {{"Retry-After", "1"}}),
       .requests = {"GET " + kPullTarget},
       .error = Escaped("GET %BASE%" + kPullPath + ": 429 Too Many Requests []")},
      {.name = "secondary limit",
       .fault = Failing("POST", kCommentsTarget, 403, kAbuseLimit),
       .requests = {"GET " + kPullTarget, "POST " + kCommentsTarget},
       .error = Escaped("POST %BASE%" + kCommentsPath +
                        ": 403 You have exceeded a secondary rate limit.")},
      {.name = "404",
       .fault = Failing("GET", kPullTarget, 404, R"({"message":"Not Found"})"),
       .requests = {"GET " + kPullTarget},
       .error = Escaped("GET %BASE%" + kPullPath + ": 404 Not Found []")},
      {.name = "422",
       .fault = Failing("POST", kCommentsTarget, 422, R"({"message":"Validation Failed"})"),
       .requests = {"GET " + kPullTarget, "POST " + kCommentsTarget},
       .error = Escaped("POST %BASE%" + kCommentsPath + ": 422 Validation Failed []")},
      {.name = "refused connection",
       .error = Escaped("Get \"%BASE%" + kPullPath + "\": Failed to connect to 127.0.0.1 port ") +
                "[0-9]+ after [0-9]+ ms: .+",
       .comments = 0,
       .listening = false},
      {.name = "closed after the comment was sent",
       .fault = StoredThenClosed(),
       .requests = {"GET " + kPullTarget, "POST " + kCommentsTarget},
       .error = Escaped("Post \"%BASE%" + kCommentsPath + kClosedError),
       .comments = 1},
  };
  // Unset, empty, or set to what they are when unset: all the same.
  const std::vector<Settings> unset = {
      {},
      {{"TUVO_EVAL_RETRIES", ""},
       {"TUVO_EVAL_RETRY_BUDGET", ""},
       {"TUVO_EVAL_COMMENT_FAILURE", ""},
       {"TUVO_EVAL_DRY_RUN", ""}},
      {{"TUVO_EVAL_RETRIES", "0"},
       {"TUVO_EVAL_RETRY_BUDGET", "120"},
       {"TUVO_EVAL_COMMENT_FAILURE", "fail"},
       {"TUVO_EVAL_DRY_RUN", "0"}},
  };
  for (const Case& test : cases) {
    // Each pair of failure and settings gets its own service, as a fault and the request record of
    // one run must not carry over into the next.
    for (std::size_t variant = 0; variant < unset.size(); ++variant) {
      SCOPED_TRACE(testing::Message() << test.name << ", settings " << variant);
      ServerOptions server_options;
      server_options.listen_later = !test.listening;
      Service service({}, server_options);
      service.github.Fail(test.fault);
      const Outcome outcome = RunWithSummary(service.Env(unset[variant]), kSummary);
      EXPECT_EQ(outcome.exit_code, 1);
      // The patterns were escaped while they still held %BASE%, so the address put in later has to
      // be escaped too; its dots would otherwise match any character.
      const std::string error =
          "tuvo-eval: error: " +
          ReplaceAll(test.error, "%BASE%", Escaped(service.server.base_url()));
      // The newline is added to the pattern and the match must be complete. As "." does not match
      // a line break, standard error has to be exactly one line.
      EXPECT_TRUE(std::regex_match(outcome.err, std::regex(error + "\n"))) << outcome.err;
      EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
      EXPECT_EQ(service.Requests(), test.requests);
      EXPECT_EQ(service.github.comments().size(), test.comments);
    }
  }
}

}  // namespace
}  // namespace tuvo::e2e
