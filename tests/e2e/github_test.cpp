// Commenting on the pull request end to end: tuvo-eval runs `custom -- /bin/true`
// and talks to a real HTTPS server on loopback, whose test CA it trusts through
// SSL_CERT_FILE and whose address it gets from GITHUB_API_URL.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <regex>

#include "harness.h"
#include "tests/common/aligned_clock.h"
#include "tests/common/listen_socket.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tinyproxy.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::AlignedNow;
using test::kExecuting;
using test::kNoDetails;
using test::kNoToken;
using test::ListenOn;
using test::RecordedRequest;
using test::Reply;
using test::ServerOptions;
using test::TempDir;
using test::TestCertificates;
using test::Tinyproxy;
using test::TlsServer;

const std::string kToken(kGithubToken);
const std::string kSummary = "<h2>Eval results</h2>\n";
const std::string kPullPath = "repos/octo-org/evals/pulls/42";
const std::string kCommentPath = "repos/octo-org/evals/issues/42/comments";
const std::string kPullRequest = R"({"number":42,"title":"Add evals"})";

using Headers = std::vector<std::pair<std::string, std::string>>;

// Runs tuvo-eval with env and a summary file holding summary; Run checks that
// the token never shows in its output.
Outcome RunComment(std::vector<std::string> env, const std::string& summary = kSummary) {
  return RunWithSummary(std::move(env), summary);
}

// The program's version string, as --version prints it.
const std::string& Version() {
  static const std::string version = [] {
    Invocation invocation;
    invocation.args = {"--version"};
    invocation.env = BaseEnv();
    std::string out = Run(invocation).out;
    if (out.ends_with('\n')) out.pop_back();
    return out;
  }();
  return version;
}

using WallTime = std::chrono::system_clock::time_point;

std::int64_t Nanoseconds(WallTime when) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

std::int64_t WholeSeconds(WallTime when) { return Nanoseconds(when) / 1'000'000'000; }

// seconds as the program writes a wait: "5s", or "2m05s" from a minute on.
std::string WaitLength(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + "s";
  const std::int64_t rest = seconds % 60;
  return std::to_string(seconds / 60) + "m" + (rest < 10 ? "0" : "") + std::to_string(rest) + "s";
}

// Every wait text that the program may write for a reset at reset (whole
// seconds) when it reads the clock at some instant from first to last: the
// distance to the reset rounded to whole seconds, half up. None when the reset
// falls inside that time, which no case here allows.
std::vector<std::string> WaitTexts(std::int64_t reset, WallTime first, WallTime last) {
  const auto rounded = [](std::int64_t nanoseconds) {
    return (nanoseconds + 500'000'000) / 1'000'000'000;
  };
  const std::int64_t ahead_first = reset * 1'000'000'000 - Nanoseconds(first);
  const std::int64_t ahead_last = reset * 1'000'000'000 - Nanoseconds(last);
  std::vector<std::string> texts;
  if (ahead_last >= 0) {
    for (std::int64_t s = rounded(ahead_last); s <= rounded(ahead_first); ++s) {
      texts.push_back("[rate reset in " + WaitLength(s) + "]");
    }
  } else if (ahead_first < 0) {
    for (std::int64_t s = rounded(-ahead_first); s <= rounded(-ahead_last); ++s) {
      texts.push_back("[rate limit was reset " + WaitLength(s) + " ago]");
    }
  }
  return texts;
}

// Whether text is one of texts; on failure, the message lists them.
::testing::AssertionResult IsOneOf(const std::string& text, const std::vector<std::string>& texts) {
  if (std::find(texts.begin(), texts.end(), text) != texts.end()) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << text << " is none of:";
  for (const std::string& accepted : texts) failure << "\n" << accepted;
  return failure;
}

std::string UtcTime(std::int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000 UTC", &utc);
  return text;
}

// The rate record of an exhausted limit, as a server handler makes it, and
// the waits the program can report for it.
class ExhaustedRate {
 public:
  // The X-RateLimit headers, limit 60 and none remaining, with a reset offset
  // seconds from now, now being 100 to 200 ms past a whole second: on a quick
  // run a single rounding of the wait is right; a slower run only widens what
  // WaitTexts accepts.
  Headers Make(int offset) {
    const WallTime now = AlignedNow();
    answered_ = Nanoseconds(now);
    reset_ = WholeSeconds(now) + offset;
    return {{"X-RateLimit-Limit", "60"},
            {"X-RateLimit-Remaining", "0"},
            {"X-RateLimit-Reset", std::to_string(reset_.load())}};
  }

  // The reset, in seconds since the epoch.
  std::int64_t reset() const { return reset_; }
  // The wait texts of the instants from the making of the record to ended.
  std::vector<std::string> Waits(WallTime ended) const {
    return WaitTexts(reset_, WallTime(std::chrono::nanoseconds(answered_.load())), ended);
  }

 private:
  // Written by the server's thread, read by the test's.
  std::atomic<std::int64_t> answered_ = 0;  // nanoseconds since the epoch
  std::atomic<std::int64_t> reset_ = 0;
};

TEST(GithubCommentTest, PostsTheSummaryToTheNumberTheServiceReturns) {
  TlsServer server(Answering(Reply::With(200, R"({"number":7,"title":"x"} trailing)",
                                         {{"X-RateLimit-Limit", "5000"},
                                          {"X-RateLimit-Remaining", "4999"},
                                          {"X-RateLimit-Reset", "4102444800"}}),
                             Reply::With(201, R"({"id":1,"body":"..."})")));
  const std::string summary = "<h2>R&D</h2>\n\"quoted\" \\ tab\t\xff \xc3\xa9\x01/\n";
  const Outcome outcome = RunComment(PullRequestEnv(server.base_url()), summary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});

  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string agent = "User-Agent: tuvo-eval/" + Version() + "\r\n";
  const std::string authorization = "Authorization: Bearer " + kToken + "\r\n";
  EXPECT_EQ(requests[0].head, "GET /repos/octo-org/evals/pulls/42 HTTP/1.1\r\n" + host + agent +
                                  "Accept: application/vnd.github.symmetra-preview+json, "
                                  "application/vnd.github.sailor-v-preview+json\r\n" +
                                  authorization + "\r\n");
  EXPECT_EQ(requests[0].body, "");
  const std::string body =
      "{\"body\":\"<h2>R&D</h2>\\n\\\"quoted\\\" \\\\ tab\\t\\ufffd \xc3\xa9\\u0001/\\n\"}\n";
  EXPECT_EQ(requests[1].head, "POST /repos/octo-org/evals/issues/7/comments HTTP/1.1\r\n" + host +
                                  agent + "Accept: application/vnd.github.v3+json\r\n" +
                                  authorization +
                                  "Content-Type: application/json\r\n"
                                  "Content-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(requests[1].body, body);
  // One TCP connection and one TLS handshake for both requests.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(requests[1].connection, 1);
}

TEST(GithubCommentTest, WritesOwnerAndRepositoryAsOnePathSegmentEach) {
  TlsServer server(Answering(Reply::With(404, R"({"message":"Not Found"})")));
  const std::pair<std::string, std::string> names[] = {
      {"octo org", "ev/als"}, {".", ".."}, {"a?b#c%d", "\xc3\xa9+~_-.x"}};
  const std::string paths[] = {"repos/octo%20org/ev%2Fals/pulls/42", "repos/%2E/%2E%2E/pulls/42",
                               "repos/a%3Fb%23c%25d/%C3%A9%2B~_-.x/pulls/42"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    std::vector<std::string> env = PullRequestEnv(server.base_url());
    env = With(env, "DRAVIK_PROJECT_USERNAME", names[i].first);
    env = With(env, "DRAVIK_PROJECT_REPONAME", names[i].second);
    const Outcome outcome = RunComment(env);
    EXPECT_EQ(outcome.err, Fatal("GET " + server.base_url() + paths[i] + ": 404 Not Found []"));
    EXPECT_EQ(server.requests().back().target, "/" + paths[i]);
  }
}

TEST(GithubCommentTest, TakesThePullRequestNumberFromTheAddress) {
  TlsServer server(Answering(Reply::With(404, R"({"message":"Not Found"})")));
  struct Case {
    std::string address;
    std::string asked;  // the number in the GET request; empty when none is sent
    std::string error;  // the error when no request is sent
  };
  const Case cases[] = {
      {"https://github.com/o/r/pull/42", "42", ""},
      {"https://github.com/o/r/pull/42/files", "42", ""},
      {"https://github.com/o/r/pull/42abc", "42", ""},
      {"https://github.com/o/r/pull/abc/pull/7", "7", ""},
      {"https://github.com/o/r/pull/12/pull/34", "12", ""},
      {"https://github.com/o/r/pull/007", "7", ""},
      {"https://github.com/o/r/pull/0", "0", ""},
      {"https://x/?from=/pull/5#/pull/6", "5", ""},
      {"https://github.com/o/r/pull/9223372036854775807", "9223372036854775807", ""},
      {"https://github.com/o/r/pull/00000000000000000000009223372036854775807",
       "9223372036854775807", ""},
      {"https://github.com/o/r/pull/9223372036854775808", "",
       "failed to parse PR number: 9223372036854775808"},
      {"https://x/pull/00099999999999999999999/files", "",
       "failed to parse PR number: 00099999999999999999999"},
      {"https://github.com/o/r/pulls/42", "",
       "no PR number found in URL: https://github.com/o/r/pulls/42"},
      {"https://github.com/o/r/PULL/42", "",
       "no PR number found in URL: https://github.com/o/r/PULL/42"},
      {"https://github.com/o/r/pull/-3", "",
       "no PR number found in URL: https://github.com/o/r/pull/-3"},
      {"https://github.com/o/r/pull/\xd9\xa4\xd9\xa2", "",  // Arabic-Indic digits
       "no PR number found in URL: https://github.com/o/r/pull/\xd9\xa4\xd9\xa2"},
  };
  for (const Case& c : cases) {
    const std::size_t before = server.requests().size();
    const Outcome outcome =
        RunComment(With(PullRequestEnv(server.base_url()), "DRAVIK_PULL_REQUEST", c.address));
    EXPECT_EQ(outcome.exit_code, 1) << c.address;
    if (c.asked.empty()) {
      EXPECT_EQ(outcome.err, Fatal(c.error));
      EXPECT_EQ(server.requests().size(), before) << c.address;
    } else {
      ASSERT_EQ(server.requests().size(), before + 1) << c.address;
      EXPECT_EQ(server.requests().back().target, "/repos/octo-org/evals/pulls/" + c.asked);
    }
  }
}

TEST(GithubCommentTest, SkipsWithOneLineWithoutTokenOrCoordinates) {
  TlsServer server(Answering(Reply::With(200, kPullRequest)));
  const std::vector<std::string> build = PullRequestEnv(server.base_url());
  std::vector<std::string> bare = build;
  for (const char* name : {"DRAVIK_PROJECT_USERNAME", "DRAVIK_PROJECT_REPONAME",
                           "DRAVIK_PULL_REQUEST", "GITHUB_TOKEN"}) {
    bare = With(bare, name, std::nullopt);
  }
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {With(build, "GITHUB_TOKEN", std::nullopt), kNoToken},
      {With(build, "GITHUB_TOKEN", ""), kNoToken},
      {bare, kNoToken},
      {With(build, "DRAVIK_PULL_REQUEST", ""), kNoDetails},
      {With(With(build, "DRAVIK_PROJECT_USERNAME", std::nullopt), "DRAVIK_PULL_REQUEST",
            "not an address"),
       kNoDetails},
      {With(build, "DRAVIK_PROJECT_REPONAME", ""), kNoDetails},
      {With(bare, "GITHUB_TOKEN", kToken), kNoDetails},
  };
  for (const auto& [env, line] : cases) {
    const Outcome outcome = RunComment(env);
    EXPECT_EQ(outcome.exit_code, 0) << line;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, line}));
  }
  EXPECT_EQ(server.connections(), 0);
}

struct ErrorCase {
  const char* name;
  Reply get;
  Reply post;
  std::string error;  // $GET and $POST stand for "METHOD ADDRESS" of the two requests
  std::size_t requests;
};

TEST(GithubCommentTest, ReportsEachKindOfFailedAnswer) {
  const Reply ok = Reply::With(200, kPullRequest);
  const std::string abuse =
      R"({"message":"You have exceeded a secondary rate limit.",)"
      R"("documentation_url":"https://docs.github.com/v3/#abuse-rate-limits"})";
  const ErrorCase cases[] = {
      {"404",
       Reply::With(404, R"({"message":"Not Found","documentation_url":"https://docs"})"),
       {},
       "$GET: 404 Not Found []",
       1},
      {"502 HTML page",
       Reply::With(502, "<html><body><h1>502 Bad Gateway</h1></body></html>"),
       {},
       "$GET: 502  []",
       1},
      {"422 with two errors", ok,
       Reply::With(422, R"({"message":"Validation Failed","errors":[)"
                        R"({"resource":"IssueComment","field":"body","code":"missing_field"},)"
                        R"({"resource":"IssueComment","field":"body","code":"custom",)"
                        R"j("message":"body is too long (maximum is 65536 characters)"}],)j"
                        R"("documentation_url":"https://docs"})"),
       "$POST: 422 Validation Failed [{Resource:IssueComment Field:body Code:missing_field "
       "Message:} {Resource:IssueComment Field:body Code:custom Message:body is too long "
       "(maximum is 65536 characters)}]",
       2},
      {"abuse limit", ok, Reply::With(403, abuse, {{"Retry-After", "60"}}),
       "$POST: 403 You have exceeded a secondary rate limit.", 2},
      {"two-factor",
       Reply::With(401, R"({"message":"Must specify two-factor authentication OTP code."})",
                   {{"X-GitHub-OTP", "required; sms"}}),
       {},
       "$GET: 401 Must specify two-factor authentication OTP code. []",
       1},
      {"202 to the GET",
       Reply::With(202, "{}"),
       {},
       "job scheduled on GitHub side; try again later",
       1},
      {"202 to the POST", ok, Reply::With(202, ""), "job scheduled on GitHub side; try again later",
       2},
      {"GET body cut off",
       Reply::CutBody(200, R"({"number":42,"title":"Add evals to the suite"})", 20),
       {},
       "failed reading the answer: transfer closed with 26 bytes remaining to read",
       1},
      {"POST body cut off after the comment was made", ok,
       Reply::CutBody(201, R"({"id":1,"body":"<h2>Eval results</h2>"})", 10),
       "failed reading the answer: transfer closed with 29 bytes remaining to read", 2},
      {"number as a string",
       Reply::With(200, R"({"number":"42"})"),
       {},
       "cannot decode string as the member \"number\" of a pull request, a 64-bit integer",
       1},
      {"answer that echoes the token",
       Reply::With(401, R"({"message":"Bad credentials: Bearer )" + kToken + R"("})"),
       {},
       "$GET: 401 Bad credentials: Bearer [REDACTED] []",
       1},
  };
  for (const ErrorCase& c : cases) {
    TlsServer server(Answering(c.get, c.post));
    const Outcome outcome = RunComment(PullRequestEnv(server.base_url()));
    std::string error = ReplaceAll(c.error, "$GET", "GET " + server.base_url() + kPullPath);
    error = ReplaceAll(error, "$POST", "POST " + server.base_url() + kCommentPath);
    EXPECT_EQ(outcome.exit_code, 1) << c.name;
    EXPECT_EQ(outcome.err, Fatal(error)) << c.name;
    EXPECT_EQ(server.requests().size(), c.requests) << c.name;
  }
}

TEST(GithubCommentTest, AnEmptyPullRequestCommentsOnNumberZero) {
  for (const std::string& body :
       {std::string(), std::string("{}"), std::string(R"({"number":null})")}) {
    TlsServer server(Answering(Reply::With(200, body)));
    const Outcome outcome = RunComment(PullRequestEnv(server.base_url()));
    EXPECT_EQ(outcome.exit_code, 0) << body;
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/repos/octo-org/evals/issues/0/comments");
  }
}

TEST(GithubCommentTest, ARateLimitAnswerTellsTheWaitUntilTheReset) {
  // The reset 125 s ahead of and 5 s behind the moment the answer is made, and
  // the wait as seen at that moment.
  const std::pair<int, std::string> cases[] = {{125, "[rate reset in 2m05s]"},
                                               {-5, "[rate limit was reset 5s ago]"}};
  for (const auto& [offset, wait_at_answer] : cases) {
    ExhaustedRate rate;
    TlsServer server([offset = offset, &rate](const RecordedRequest&) {
      return Reply::With(403,
                         R"({"message":"API rate limit exceeded for 127.0.0.1.",)"
                         R"("documentation_url":"https://docs"})",
                         rate.Make(offset));
    });
    const Outcome outcome = RunComment(PullRequestEnv(server.base_url()));
    const std::vector<std::string> waits = rate.Waits(std::chrono::system_clock::now());
    EXPECT_TRUE(IsOneOf(wait_at_answer, waits));
    std::vector<std::string> errors;
    for (const std::string& wait : waits) {
      errors.push_back(Fatal("GET " + server.base_url() + kPullPath +
                             ": 403 API rate limit exceeded for 127.0.0.1. " + wait));
    }
    EXPECT_TRUE(IsOneOf(outcome.err, errors));
  }
}

TEST(GithubCommentTest, TheRateRecordOfTheGetCanStopThePost) {
  ExhaustedRate rate;
  TlsServer server(
      [&rate](const RecordedRequest&) { return Reply::With(200, kPullRequest, rate.Make(125)); });
  const Outcome outcome = RunComment(PullRequestEnv(server.base_url()));
  const std::vector<std::string> waits = rate.Waits(std::chrono::system_clock::now());
  EXPECT_TRUE(IsOneOf("[rate reset in 2m05s]", waits));
  std::vector<std::string> errors;
  for (const std::string& wait : waits) {
    errors.push_back(Fatal("POST " + server.base_url() + kCommentPath +
                           ": 403 API rate limit of 60 still exceeded until " +
                           UtcTime(rate.reset()) + ", not making remote request. " + wait));
  }
  EXPECT_TRUE(IsOneOf(outcome.err, errors));
  EXPECT_EQ(server.requests().size(), 1u);

  // Without a reset time, or with one already past, the comment is requested.
  const std::optional<std::string> resets[] = {std::nullopt, "1000000000"};
  for (const std::optional<std::string>& past : resets) {
    Headers headers = {{"X-RateLimit-Limit", "60"}, {"X-RateLimit-Remaining", "0"}};
    if (past) headers.emplace_back("X-RateLimit-Reset", *past);
    TlsServer open(Answering(Reply::With(200, kPullRequest, headers)));
    EXPECT_EQ(RunComment(PullRequestEnv(open.base_url())).exit_code, 0);
    EXPECT_EQ(open.requests().size(), 2u);
  }
}

TEST(GithubCommentTest, TransportFailuresNameTheRequest) {
  const std::string get = "Get \"https://127.0.0.1:";
  // A port that nothing listens on any more.
  int closed_port = 0;
  close(ListenOn("127.0.0.1", 1, &closed_port));
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_port) + "/";
  Outcome outcome = RunComment(PullRequestEnv(closed));
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_TRUE(std::regex_match(outcome.err,
                               std::regex("tuvo-eval: error: Get \"" + closed + kPullPath +
                                          "\": Failed to connect to 127\\.0\\.0\\.1 port " +
                                          std::to_string(closed_port) + " after [0-9]+ ms: .+\n")))
      << outcome.err;

  TlsServer untrusted(Answering(Reply::With(200, kPullRequest)),
                      ServerOptions{"127.0.0.1", true, false});
  outcome = RunComment(PullRequestEnv(untrusted.base_url()));
  EXPECT_EQ(outcome.err,
            Fatal("Get \"" + untrusted.base_url() + kPullPath +
                  "\": SSL certificate problem: unable to get local issuer certificate"));
  EXPECT_EQ(untrusted.connections(), 1);
  EXPECT_TRUE(untrusted.requests().empty());

  TlsServer server(Answering(Reply::With(200, kPullRequest)));
  for (const std::string& bad : {kToken + "\nX-Injected: 1", kToken + "\r", "\x01" + kToken}) {
    outcome = RunComment(With(PullRequestEnv(server.base_url()), "GITHUB_TOKEN", bad));
    EXPECT_EQ(outcome.err, Fatal("Get \"" + server.base_url() + kPullPath +
                                 "\": invalid header field value for \"Authorization\""));
  }
  EXPECT_EQ(server.connections(), 0);
}

// libcurl on its own would send the POST again on a new connection when the
// reused one closes without an answer: a second comment.
TEST(GithubCommentTest, APostWithoutAnswerIsNeverSentAgain) {
  Reply no_answer;
  no_answer.ending = Reply::Ending::kNoAnswer;
  TlsServer server(Answering(Reply::With(200, kPullRequest), no_answer));
  const Outcome outcome = RunComment(PullRequestEnv(server.base_url()));
  EXPECT_EQ(outcome.err, Fatal("Post \"" + server.base_url() + kCommentPath +
                               "\": connection closed before an answer arrived; the request is "
                               "not sent again"));
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
}

TEST(GithubCommentTest, TrustsTheAuthoritiesOfSslCertFileOrSslCertDir) {
  TlsServer server(Answering(Reply::With(200, kPullRequest)));
  const TestCertificates& certs = TestCertificates::Get();
  const std::vector<std::string> build =
      With(PullRequestEnv(server.base_url()), "SSL_CERT_FILE", std::nullopt);
  EXPECT_EQ(RunComment(With(build, "SSL_CERT_FILE", certs.ca_file)).exit_code, 0);
  EXPECT_EQ(RunComment(With(build, "SSL_CERT_DIR", certs.ca_dir)).exit_code, 0);
  const Outcome system_only = RunComment(build);
  EXPECT_EQ(system_only.err,
            Fatal("Get \"" + server.base_url() + kPullPath +
                  "\": SSL certificate problem: unable to get local issuer certificate"));
}

TEST(GithubCommentTest, GithubApiUrlMustBeAnAbsoluteHttpsAddress) {
  TlsServer server(Answering(Reply::With(200, kPullRequest)));
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  const Outcome enterprise = RunComment(PullRequestEnv("https://" + authority + "/api/v3"));
  EXPECT_EQ(enterprise.exit_code, 0) << enterprise.err;
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].target, "/api/v3/" + kPullPath);
  EXPECT_EQ(server.requests()[1].target, "/api/v3/" + kCommentPath);

  const Outcome plain = RunComment(PullRequestEnv("http://" + authority + "/"));
  EXPECT_EQ(plain.err, Fatal("GITHUB_API_URL must be an absolute https address such as "
                             "https://HOST/api/v3/, not \"http://" +
                             authority + "/\""));
  EXPECT_EQ(server.connections(), 1);
}

// Answers every request to target "/moved..." with answer and every other
// request as GitHub would, with a redirect for the POST.
TEST(GithubRedirectTest, FollowsEachRedirectStatusAsItsRulesSay) {
  for (const int status : {301, 302, 303, 307, 308}) {
    TlsServer server([status](const RecordedRequest& request) {
      if (request.target == "/moved") return Reply::With(201, "{}");
      if (request.method == "POST") return Reply::With(status, "", {{"Location", "/moved"}});
      return Reply::With(200, kPullRequest);
    });
    const Outcome outcome = RunComment(PullRequestEnv(server.base_url()));
    EXPECT_EQ(outcome.exit_code, 0) << status << outcome.err;
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const RecordedRequest& moved = requests[2];
    const bool keeps = status == 307 || status == 308;
    EXPECT_EQ(moved.method, keeps ? "POST" : "GET") << status;
    EXPECT_EQ(moved.body, keeps ? requests[1].body : "") << status;
    EXPECT_EQ(moved.Header("Content-Type") != nullptr, keeps) << status;
    EXPECT_EQ(moved.Header("Content-Length") != nullptr, keeps) << status;
    ASSERT_NE(moved.Header("Authorization"), nullptr) << status;
    EXPECT_EQ(*moved.Header("Authorization"), "Bearer " + kToken);
    EXPECT_EQ(server.connections(), 1) << status;
  }
}

TEST(GithubRedirectTest, SendsTenRequestsAtMost) {
  for (const int hops : {9, 10}) {
    TlsServer server([hops](const RecordedRequest& request) {
      const std::string base = "https://" + *request.Header("Host") + "/";
      const int hop = request.target.starts_with("/hop") ? std::stoi(request.target.substr(4)) : 0;
      if (request.method == "POST" || hop == hops) return Reply::With(200, kPullRequest);
      return Reply::With(302, "", {{"Location", base + "hop" + std::to_string(hop + 1)}});
    });
    const std::string base = server.base_url();
    const Outcome outcome = RunComment(PullRequestEnv(base));
    if (hops == 9) {
      EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
      EXPECT_EQ(server.requests().size(), 11u);
    } else {
      EXPECT_EQ(outcome.err, Fatal("Get \"" + base + "hop10\": stopped after 10 redirects"));
      EXPECT_EQ(server.requests().size(), 10u);
    }
  }
}

TEST(GithubRedirectTest, TheTokenStaysWithTheFirstOrigin) {
  TlsServer other_host(Answering(Reply::With(200, kPullRequest)), ServerOptions{"127.0.0.2"});
  TlsServer other_port(Answering(Reply::With(200, kPullRequest)));
  for (TlsServer* target : {&other_host, &other_port}) {
    const std::string location = target->base_url() + "elsewhere";
    TlsServer server(Answering(Reply::With(302, "", {{"Location", location}})));
    const Outcome outcome = RunComment(PullRequestEnv(server.base_url()));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const RecordedRequest moved = target->requests().back();
    EXPECT_EQ(moved.target, "/elsewhere");
    EXPECT_EQ(moved.Header("Authorization"), nullptr) << location;
    EXPECT_NE(moved.Header("User-Agent"), nullptr);
    // The comment itself goes to the API's own address, with the token.
    ASSERT_EQ(server.requests().size(), 2u);
    ASSERT_NE(server.requests()[1].Header("Authorization"), nullptr);
  }
}

TEST(GithubRedirectTest, FollowsHttpsOnlyAndNeedsALocation) {
  TlsServer server([](const RecordedRequest& request) {
    if (request.target.ends_with("/pulls/1")) {
      return Reply::With(302, "", {{"Location", "http://" + *request.Header("Host") + "/plain"}});
    }
    if (request.target.ends_with("/pulls/2")) {
      return Reply::With(307, "", {{"Location", "https://[::1"}});
    }
    return Reply::With(302, "");
  });
  const std::string base = server.base_url();
  Outcome outcome = RunComment(With(PullRequestEnv(base), "DRAVIK_PULL_REQUEST",
                                    "https://github.com/octo-org/evals/pull/1"));
  EXPECT_EQ(outcome.err, Fatal("Get \"http://" + base.substr(8) +
                               "plain\": refusing to follow a redirect to a non-https address"));
  outcome = RunComment(With(PullRequestEnv(base), "DRAVIK_PULL_REQUEST",
                            "https://github.com/octo-org/evals/pull/2"));
  EXPECT_EQ(outcome.err, Fatal("Get \"" + base +
                               "repos/octo-org/evals/pulls/2\": failed to parse Location "
                               "header \"https://[::1\": Bad IPv6 address"));
  outcome = RunComment(PullRequestEnv(base));
  EXPECT_EQ(outcome.err, Fatal("GET " + base + kPullPath + ": 302  []"));
  EXPECT_EQ(server.requests().size(), 3u);
}

class GithubProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { proxy_ = new Tinyproxy(); }
  static void TearDownTestSuite() {
    delete proxy_;
    proxy_ = nullptr;
  }
  static Tinyproxy* proxy_;
};

Tinyproxy* GithubProxyTest::proxy_ = nullptr;

TEST_F(GithubProxyTest, ChoosesTheProxyFromUpperCaseVariablesFirst) {
  int dead_port = 0;
  close(ListenOn("127.0.0.1", 1, &dead_port));
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port);
  const std::string proxy = proxy_->url();
  struct Case {
    std::vector<std::pair<std::string, std::string>> variables;
    bool proxied;
  };
  const Case cases[] = {
      {{{"HTTPS_PROXY", proxy}}, true},
      {{{"HTTPS_PROXY", proxy.substr(std::string("http://").size())}}, true},
      {{{"https_proxy", proxy}}, true},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", proxy}}, true},
      {{{"HTTPS_PROXY", proxy}, {"https_proxy", dead}}, true},
      {{{"HTTPS_PROXY", proxy}, {"NO_PROXY", "127.0.0.1"}}, false},
      {{{"HTTPS_PROXY", proxy}, {"no_proxy", "127.0.0.1"}}, false},
      {{{"HTTPS_PROXY", proxy}, {"NO_PROXY", ""}, {"no_proxy", "127.0.0.1"}}, false},
      {{{"HTTPS_PROXY", proxy}, {"NO_PROXY", "example.com"}, {"no_proxy", "127.0.0.1"}}, true},
      {{{"ALL_PROXY", dead}, {"all_proxy", dead}}, false},
      {{{"HTTP_PROXY", dead}, {"http_proxy", dead}}, false},
  };
  for (const Case& c : cases) {
    TlsServer server(Answering(Reply::With(200, kPullRequest)));
    std::vector<std::string> env = PullRequestEnv(server.base_url());
    std::string described;
    for (const auto& [name, value] : c.variables) {
      env = With(env, name, value);
      described += name + "=" + value + " ";
    }
    const Outcome outcome = RunComment(env);
    EXPECT_EQ(outcome.exit_code, 0) << described << outcome.err;
    const std::vector<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.size(), 2u) << described;
    for (const RecordedRequest& request : requests) {
      EXPECT_EQ(request.peer, c.proxied ? Tinyproxy::kOutgoingAddress : "127.0.0.1") << described;
    }
  }
  EXPECT_NE(proxy_->log().find("CONNECT 127.0.0.1:"), std::string::npos) << proxy_->log();
}

// Passwords in the proxy setting, the API address, a redirect's target or the
// pull request's address never reach the job's log, whichever check fails.
TEST(GithubCredentialsTest, NoErrorEchoesTheUserInformationOfAnAddress) {
  TlsServer server([](const RecordedRequest& request) {
    if (request.method == "GET") return Reply::With(200, kPullRequest);
    return Reply::With(302, "", {{"Location", "http://alice:pw-s3cr3t@127.0.0.1:1/x"}});
  });
  const std::vector<std::string> env = PullRequestEnv(server.base_url());
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  const std::string get = "Get \"" + server.base_url() + kPullPath + "\": ";
  struct Case {
    std::string name;
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", "ftp://alice:pw-s3cr3t@127.0.0.1:1",
       get + "Unsupported proxy scheme for 'ftp://127.0.0.1:1'"},
      {"HTTPS_PROXY", "alice:pw-s3cr3t@127.0.0.1:99999",
       get + "Unsupported proxy syntax in '127.0.0.1:99999'"},
      {"GITHUB_API_URL", "http://alice:pw-s3cr3t@" + authority + "/",
       "GITHUB_API_URL must not hold user information"},
      {"GITHUB_API_URL", " https://alice:pw-s3cr3t@" + authority + "/",
       "GITHUB_API_URL must not hold user information"},
      {"DRAVIK_PULL_REQUEST", "https://alice:pw-s3cr3t@github.com/octo-org/evals/issues/42",
       "no PR number found in URL: https://github.com/octo-org/evals/issues/42"},
      {"", "",
       "Post \"http://127.0.0.1:1/x\": refusing to follow a redirect to a non-https address"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunComment(c.name.empty() ? env : With(env, c.name, c.value));
    EXPECT_EQ(outcome.exit_code, 1) << c.name << "=" << c.value;
    EXPECT_EQ(outcome.err, Fatal(c.error)) << c.name << "=" << c.value;
    for (const char* secret : {"alice", "s3cr3t"}) {
      EXPECT_EQ(outcome.err.find(secret), std::string::npos) << c.value << ": " << outcome.err;
      EXPECT_EQ(outcome.out.find(secret), std::string::npos) << c.value << ": " << outcome.out;
    }
  }
}

}  // namespace
}  // namespace tuvo::e2e
