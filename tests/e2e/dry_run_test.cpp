// The comment shown instead of posted (TUVO_EVAL_DRY_RUN=1), end to end: the
// dry run's line holds what a real run posts, nothing connects or loads
// libcurl, and the steps before the network go as in a real run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/log_messages.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::FakeGithubOptions;
using test::kDryRun;
using test::kExecuting;
using test::kNoDetails;
using test::kNoToken;
using test::kSummaryCut;
using test::RecordedRequest;

const std::string kSummary = "<h2>Eval results</h2>\n<p>score 0.93</p>\n";

// The "body" of the JSON request body text.
std::string PostedText(const std::string& text) {
  // Parsing undoes the JSON escapes, so bodies are compared as text and not by how they were
  // escaped. Malformed JSON, a missing "body" or one that is not a string throws, which fails the
  // calling test.
  return nlohmann::json::parse(text).at("body").get<std::string>();
}

// Each case runs twice with the same settings, first for real and then dry. The expected log line
// is built from the request the real run sent, so the two paths can't drift apart unnoticed.
TEST(DryRunTest, ShowsTheCommentThatARunWouldPostWithoutConnecting) {
  struct Case {
    const char* name;
    Settings settings;
    std::string summary;
    std::int64_t number = 42;              // in the pull request's address
    std::vector<std::string> before = {};  // the log messages between executing and the dry run's
  };
  // A line takes 24 bytes plus the digits of its number: 10 lines of 25 and 30 of 26 make 1030
  // bytes. That is over the limit of 1024 in the cut case even before the update mode's marker
  // line is added; fewer or shorter lines might no longer be cut.
  std::string long_summary;
  for (int i = 0; i < 40; ++i) long_summary += "<p>line " + std::to_string(i) + " of results</p>\n";
  // The text to escape mixes quotes, a backslash, a two-byte UTF-8 character, a tab, a control
  // character and the byte 0xff, which is never valid UTF-8. PostedText would throw on that byte
  // if it were posted unchanged.
  const Case cases[] = {
      {"create mode", {}, kSummary},
      {"update mode", {{"TUVO_EVAL_COMMENT_MODE", "update"}}, kSummary},
      {"another key",
       {{"TUVO_EVAL_COMMENT_MODE", "update"}, {"TUVO_EVAL_COMMENT_KEY", "nightly"}},
       kSummary},
      {"text to escape", {}, "<p>\"R&D\" \\ \xc3\xa9\t\x01\xff</p>\n"},
      {"the number from the address", {}, kSummary, 7},
      {"a cut summary",
       {{"TUVO_EVAL_COMMENT_MODE", "update"}, {"TUVO_EVAL_COMMENT_LIMIT", "1024"}},
       long_summary,
       42,
       {kSummaryCut}},
      {"the token in the summary", {}, "<p>token " + std::string(kGithubToken) + "</p>\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeGithubOptions options;
    options.number = test.number;
    Settings settings = test.settings;
    settings.emplace_back("DRAVIK_PULL_REQUEST",
                          "https://github.com/octo-org/evals/pull/" + std::to_string(test.number));
    // Without a leading slash, as Url takes a path under the API base; the recorded request
    // targets have the slash, so it is added for the comparison below.
    const std::string comments =
        "repos/octo-org/evals/issues/" + std::to_string(test.number) + "/comments";

    // What a real run posts.
    Service real(options);
    const Outcome posted = RunWithSummary(real.Env(settings), test.summary);
    // The rest of the case compares against this run, so it stops here if the real run failed.
    ASSERT_EQ(posted.exit_code, 0) << posted.err;
    std::optional<RecordedRequest> post;
    // Update mode sends other requests around the POST, so both method and target are matched.
    for (const RecordedRequest& request : real.server.requests()) {
      if (request.method == "POST" && request.target == "/" + comments) post = request;
    }
    ASSERT_TRUE(post);
    ASSERT_NE(post->Header("Content-Length"), nullptr);
    // The header is used below as the expected "bytes", so it is first checked against the body
    // that arrived.
    EXPECT_EQ(*post->Header("Content-Length"), std::to_string(post->body.size()));

    // A second service keeps the real run's connections out of the count below. The dry-run
    // setting is added only now, after the real run has used the same list.
    Service dry(options);
    settings.emplace_back("TUVO_EVAL_DRY_RUN", "1");
    const Outcome outcome = RunWithSummary(dry.Env(settings), test.summary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(dry.server.connections(), 0);
    std::vector<std::string> messages = {kExecuting};
    messages.insert(messages.end(), test.before.begin(), test.before.end());
    messages.push_back(kDryRun);
    EXPECT_EQ(LogMessages(outcome.out), messages);
    const std::vector<LogRecord> lines = LogRecords(outcome.out, kDryRun);
    // Asserted rather than expected, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("level", ""), "INFO");
    const bool update = std::find(test.settings.begin(), test.settings.end(),
                                  std::pair<std::string, std::string>(
                                      "TUVO_EVAL_COMMENT_MODE", "update")) != test.settings.end();
    // The real run posts the token as it stands, while the log line must hide it. "bytes" still
    // counts the JSON request as posted, so it need not equal the length of the "body" shown.
    const std::string body =
        ReplaceAll(PostedText(post->body), std::string(kGithubToken), "[REDACTED]");
    EXPECT_EQ(LogAttributes(lines[0]), (std::vector<std::pair<std::string, std::string>>{
                                           {"msg", kDryRun},
                                           {"url", dry.Url(comments)},
                                           {"mode", update ? "update" : "create"},
                                           {"bytes", *post->Header("Content-Length")},
                                           {"body", body}}));
    // Comparing the two booleans checks both directions: an update body starts with the marker,
    // and a create body must not.
    EXPECT_EQ(update, body.starts_with("<!-- tuvo-eval:comment key="));
  }
}

TEST(DryRunTest, NeverLoadsLibcurl) {
#ifdef TUVO_STATIC
  GTEST_SKIP() << "the static program links libcurl and loads no library";
#endif
  // The dynamic linker reports each library it loads, dlopen's too, for the
  // program's whole life; a memory map read by the evaluation would be seen
  // before the comment step and prove nothing. A real run shows the report
  // names libcurl.
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "real run");
    Service service;
    Settings settings = {{"LD_DEBUG", "libs"}};
    if (dry) settings.emplace_back("TUVO_EVAL_DRY_RUN", "1");
    const Outcome outcome = RunWithSummary(service.Env(settings), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err.find("libcurl") != std::string::npos, !dry);
    EXPECT_EQ(LogRecords(outcome.out, kDryRun).size(), dry ? 1u : 0u);
    EXPECT_EQ(service.github.comments().size(), dry ? 0u : 1u);
  }
}

// The dry run replaces only the posting: a missing token or repository still skips the comment
// with exit code 0, and an unusable address still fails with 1.
TEST(DryRunTest, TheStepsBeforeTheNetworkGoAsUsual) {
  // The empty initializers let a case name just the fields it needs; the failed evaluation, for
  // one, leaves out its settings.
  struct Case {
    const char* name{};
    Settings settings{};
    std::vector<std::string> command{};
    int exit_code{};
    std::string err{};
    std::vector<std::string> messages{};
  };
  // The last two cases differ only in TUVO_EVAL_COMMENT_ON_FAILURE. With it the dry run's line
  // appears, yet the exit code and the error remain those of the failed evaluation.
  const Case cases[] = {
      {.name = "no token",
       .settings = {{"GITHUB_TOKEN", ""}},
       .command = {"/bin/true"},
       .exit_code = 0,
       .err = "",
       .messages = {kExecuting, kNoToken}},
      {.name = "no repository",
       .settings = {{"DRAVIK_PROJECT_REPONAME", ""}},
       .command = {"/bin/true"},
       .exit_code = 0,
       .err = "",
       .messages = {kExecuting, kNoDetails}},
      {.name = "no number",
       .settings = {{"DRAVIK_PULL_REQUEST", "https://github.com/octo-org/evals/issues/42"}},
       .command = {"/bin/true"},
       .exit_code = 1,
       .err = Fatal("no PR number found in URL: https://github.com/octo-org/evals/issues/42"),
       .messages = {kExecuting}},
      {.name = "an http API address",
       .settings = {{"GITHUB_API_URL", "http://127.0.0.1:1/"}},
       .command = {"/bin/true"},
       .exit_code = 1,
       .err =
           Fatal("GITHUB_API_URL must be an absolute https address such as https://HOST/api/v3/, "
                 "not \"http://127.0.0.1:1/\""),
       .messages = {kExecuting}},
      {.name = "a failed evaluation",
       .command = {"/bin/false"},
       .exit_code = 1,
       .err = Fatal("failed running command: exit status 1"),
       .messages = {kExecuting}},
      {.name = "a failed evaluation that comments",
       .settings = {{"TUVO_EVAL_COMMENT_ON_FAILURE", "1"}},
       .command = {"/bin/false"},
       .exit_code = 1,
       .err = Fatal("failed running command: exit status 1"),
       .messages = {kExecuting, kDryRun}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Service service;
    Settings settings = test.settings;
    settings.emplace_back("TUVO_EVAL_DRY_RUN", "1");
    const Outcome outcome = RunWithSummary(service.Env(settings), kSummary, test.command);
    EXPECT_EQ(outcome.exit_code, test.exit_code);
    EXPECT_EQ(outcome.err, test.err);
    // The full list is compared, so a case that ends early also proves that no dry-run line was
    // logged.
    EXPECT_EQ(LogMessages(outcome.out), test.messages);
    EXPECT_EQ(service.server.connections(), 0);
  }
}

}  // namespace
}  // namespace tuvo::e2e
