// A failed comment as a warning (TUVO_EVAL_COMMENT_FAILURE=warn), end to end
// against the HTTPS comment store on loopback made to fail on command: every
// failure of the comment step is one WARN line, with a hint where one helps,
// the run succeeds, and a failed evaluation stays the run's one error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/listen_socket.h"
#include "tests/common/log_messages.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::Fault;
using test::kCommentFailed;
using test::kExecuting;
using test::kRetrying;
using test::ServerOptions;

const std::string kSummary = "<h2>Eval results</h2>\n<p>score 0.93</p>\n";

// Each case gets a fresh Service, injects one fault and runs the program once. The faults hit
// either the GET of the pull request or the POST of the comment, so both requests of the comment
// step are covered. Whole attribute lists are compared, so a case that lists no hint also proves
// that none is logged.
TEST(WarnModeTest, AFailedCommentIsAWarningWithAHintWhereOneHelps) {
  struct Case {
    const char* name;
    Fault fault;
    // After "msg"; %BASE% stands for the server's address.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Used twice: as the setting, left out of the environment when zero, and as the number of
    // kRetrying lines expected between kExecuting and kCommentFailed.
    std::size_t retries = 0;  // TUVO_EVAL_RETRIES, and the retry lines
  };
  const std::string write_hint =
      "the token may lack write access to pull requests (read-only on pull requests from forks)";
  // The address is known only once a case has started its own Service, so the expected texts carry
  // a placeholder that the loop fills in.
  const std::string post = "POST %BASE%" + kCommentsPath;
  const std::string get = "GET %BASE%" + kPullPath;
  // The 503 case passes 2 to Failing to go with its single retry: the first attempt and the retry
  // must both fail before the step gives up. The two kinds of 403 differ only in the response,
  // which shows that the hint depends on more than the status code.
  const Case cases[] = {
      {"403 with the accepted permissions",
       Failing("POST", kCommentsTarget, 403, kNotAccessible, 1,
               {{"X-Accepted-GitHub-Permissions", "pull_requests=write; issues=write"}}),
       {{"error", post + ": 403 Resource not accessible by integration []"},
        {"hint", write_hint},
        {"accepted_permissions", "pull_requests=write; issues=write"}}},
      {"403 without them",
       Failing("POST", kCommentsTarget, 403, kNotAccessible),
       {{"error", post + ": 403 Resource not accessible by integration []"}, {"hint", write_hint}}},
      {"404",
       Failing("GET", kPullTarget, 404, R"({"message":"Not Found"})"),
       {{"error", get + ": 404 Not Found []"},
        {"hint", "the token may not see this repository, or the pull request does not exist"}}},
      {"401",
       Failing("GET", kPullTarget, 401, R"({"message":"Bad credentials"})"),
       {{"error", get + ": 401 Bad credentials []"}, {"hint", "the token is not valid"}}},
      {"422",
       Failing("POST", kCommentsTarget, 422, R"({"message":"Validation Failed"})"),
       {{"error", post + ": 422 Validation Failed []"}}},
      // A 403 that is a rate limit is no matter of access.
      {"secondary limit",
       Failing("POST", kCommentsTarget, 403, kAbuseLimit),
       {{"error", post + ": 403 You have exceeded a secondary rate limit."}}},
      {"503 after a retry",
       Failing("GET", kPullTarget, 503, R"({"message":"Service Unavailable"})", 2),
       {{"error", get + ": 503 Service Unavailable []"}},
       1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Service service;
    service.github.Fail(test.fault);
    Settings settings = {{"TUVO_EVAL_COMMENT_FAILURE", "warn"}};
    if (test.retries > 0) settings.emplace_back("TUVO_EVAL_RETRIES", std::to_string(test.retries));
    const Outcome outcome = RunWithSummary(service.Env(settings), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> messages = {kExecuting};
    // Inserts nothing when retries is 0. For the 503 case, with retries 1, the full list becomes
    // kExecuting, kRetrying, kCommentFailed.
    messages.insert(messages.end(), test.retries, kRetrying);
    messages.push_back(kCommentFailed);
    EXPECT_EQ(LogMessages(outcome.out), messages);
    const std::vector<LogRecord> warnings = LogRecords(outcome.out, kCommentFailed);
    // Fatal rather than an expectation, because the lines below index the first record.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].value("level", ""), "WARN");
    // The comparison is between vectors of pairs, so the order of the attributes counts too: msg
    // first, then those of the case as listed.
    std::vector<std::pair<std::string, std::string>> expected = {{"msg", kCommentFailed}};
    for (const auto& [key, value] : test.attributes) {
      expected.emplace_back(key, ReplaceAll(value, "%BASE%", service.server.base_url()));
    }
    EXPECT_EQ(LogAttributes(warnings[0]), expected);
    EXPECT_TRUE(service.github.comments().empty());
  }
}

// These failures come with no hint, and the expected messages leave no room for a retry line.
// Errors are matched as patterns, since a refused connection reports an elapsed time that changes
// from run to run.
TEST(WarnModeTest, EveryOtherFailureOfTheCommentStepIsAWarningWithoutAHint) {
  int closed_port = 0;
  // Listening yields a port number, and closing the socket at once leaves nobody accepting there,
  // so a connection to it is refused.
  close(test::ListenOn("127.0.0.1", 1, &closed_port));
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_port) + "/";
  struct Case {
    const char* name;
    Settings settings;  // %BASE% stands for the server's address
    // Fixed text goes through Escaped so that dots and other regex characters in addresses match
    // literally; only the milliseconds and the tail of the refused connection are left open.
    std::string error;  // a pattern, %BASE% likewise
    // Without a value the fake is given no fault, and the failure comes from the settings or the
    // certificate instead.
    std::optional<Fault> fault = std::nullopt;
    bool untrusted = false;
  };
  const Case cases[] = {
      {"a refused connection",
       {{"GITHUB_API_URL", closed}},
       Escaped("Get \"" + closed + kPullPath + "\": Failed to connect to 127.0.0.1 port " +
               std::to_string(closed_port) + " after ") +
           "[0-9]+ ms: .+"},
      {"an untrusted certificate",
       {},
       Escaped("Get \"%BASE%" + kPullPath +
               "\": SSL certificate problem: unable to get local issuer certificate"),
       std::nullopt,
       true},
      {"no number in the pull request's address",
       {{"DRAVIK_PULL_REQUEST", "https://github.com/octo-org/evals/issues/42"}},
       Escaped("no PR number found in URL: https://github.com/octo-org/evals/issues/42")},
      {"an http API address",
       {{"GITHUB_API_URL", "http://127.0.0.1:1/"}},
       Escaped("GITHUB_API_URL must be an absolute https address such as https://HOST/api/v3/, "
               "not \"http://127.0.0.1:1/\"")},
      {"closed after the comment was sent",
       {},
       Escaped("Post \"%BASE%" + kCommentsPath + kClosedError),
       StoredThenClosed()},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ServerOptions server_options;
    server_options.untrusted = test.untrusted;
    // The certificate choice belongs to the server, so it has to be passed in at construction,
    // whereas faults are added afterwards.
    Service service({}, server_options);
    if (test.fault) service.github.Fail(*test.fault);
    Settings settings = test.settings;
    settings.emplace_back("TUVO_EVAL_COMMENT_FAILURE", "warn");
    const Outcome outcome = RunWithSummary(service.Env(settings), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kCommentFailed}));
    const std::vector<LogRecord> warnings = LogRecords(outcome.out, kCommentFailed);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].value("level", ""), "WARN");
    const auto attributes = LogAttributes(warnings[0]);
    // Proves that there is no hint, and guards the access to attributes[1] below. Whether a
    // comment was stored is not checked in this loop, because the last case breaks the connection
    // only after the comment was sent.
    ASSERT_EQ(Keys(attributes), (std::vector<std::string>{"msg", "error"}));
    // The address is put in after the rest was escaped, so it needs escaping of its own.
    const std::string pattern =
        ReplaceAll(test.error, "%BASE%", Escaped(service.server.base_url()));
    // regex_match must cover the whole error, so extra text before or after the pattern fails the
    // case.
    EXPECT_TRUE(std::regex_match(attributes[1].second, std::regex(pattern)))
        << attributes[1].second;
  }
}

// Two runs share one Service, and their order matters: the check for zero connections holds only
// before the second run contacts the server.
TEST(WarnModeTest, AFailedEvaluationStaysTheRunsOneError) {
  Service service;
  const Settings warn = {{"TUVO_EVAL_COMMENT_FAILURE", "warn"}};
  Outcome outcome = RunWithSummary(service.Env(warn), kSummary, {"/bin/false"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("failed running command: exit status 1"));
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
  // With only warn set, a failed command ends the run before the comment step reaches the server,
  // so there is no kCommentFailed line either.
  EXPECT_EQ(service.server.connections(), 0);

  // Posted anyway, and the comment fails too.
  service.github.Fail(Failing("GET", kPullTarget, 404, R"({"message":"Not Found"})"));
  // TUVO_EVAL_COMMENT_ON_FAILURE makes the comment step run although the command failed, so both
  // failures meet in one run.
  outcome = RunWithSummary(
      service.Env({{"TUVO_EVAL_COMMENT_FAILURE", "warn"}, {"TUVO_EVAL_COMMENT_ON_FAILURE", "1"}}),
      kSummary, {"/bin/false"});
  EXPECT_EQ(outcome.exit_code, 1);
  // Same exit code and error output as in the first run: the 404 shows up only in the log and
  // neither replaces nor adds to the command's error.
  EXPECT_EQ(outcome.err, Fatal("failed running command: exit status 1"));
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kCommentFailed}));
  EXPECT_EQ(LogValue(outcome.out, kCommentFailed, "error"),
            "GET " + service.Url(kPullPath) + ": 404 Not Found []");
  EXPECT_TRUE(service.github.comments().empty());
}

}  // namespace
}  // namespace tuvo::e2e
