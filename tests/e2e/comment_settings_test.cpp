// The comment step's other settings end to end: the comment limit, posting
// the summary of a failed evaluation, and the checking of every setting (the
// comment ones, retries, failure mode, dry run) before the evaluation starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::kExecuting;
using test::kSummaryCut;
using test::TempDir;

const std::string kSummary = "<h2>Eval results</h2>\n";

// The code points of valid UTF-8 text.
std::size_t Runes(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The notice after a summary cut to kept of total code points.
std::string Notice(std::size_t kept, std::size_t total) {
  return "\n<p><em>Summary cut to " + std::to_string(kept) + " of " + std::to_string(total) +
         " characters to fit the comment limit.</em></p>\n";
}

// count copies of piece.
std::string Repeat(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(CommentLimitTest, ALongSummaryIsCutAfterALineToFitTheLimit) {
  Service service;
  // 700 lines of 99 letters and a line feed: 70 000 code points.
  const std::string summary = Repeat(Repeat("a", 99) + "\n", 700);
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update mode" : "create mode");
    std::vector<std::string> env =
        With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_LIMIT", "65536");
    if (update) env = With(env, "TUVO_EVAL_COMMENT_MODE", "update");
    const Outcome outcome = RunWithSummary(env, summary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogValue(outcome.out, kSummaryCut, "characters"), "70000");
    EXPECT_EQ(LogValue(outcome.out, kSummaryCut, "limit"), "65536");

    const std::string body = service.github.comments().back().body;
    const std::string prefix = update ? kMarker + "\n" : "";
    ASSERT_TRUE(body.starts_with(prefix));
    const std::size_t kept_end = body.rfind("\n<p><em>");
    ASSERT_NE(kept_end, std::string::npos);
    const std::string kept = body.substr(prefix.size(), kept_end - prefix.size());
    EXPECT_EQ(body.substr(kept_end), Notice(kept.size(), 70000));
    EXPECT_EQ(summary.substr(0, kept.size()), kept);
    EXPECT_TRUE(kept.ends_with('\n'));
    EXPECT_LE(Runes(body), 65536u);
    // One more line would not have fitted.
    EXPECT_GT(Runes(body) + 100, 65536u);
  }
}

TEST(CommentLimitTest, ACutNeverSplitsACharacter) {
  Service service;
  struct Case {
    std::string summary;
    std::string character;
  };
  // No line feed near the end: the cut falls where the limit does.
  const Case cases[] = {{Repeat("\xc3\xa9", 3000), "\xc3\xa9"},
                        {"a" + Repeat("\xf0\x9f\x98\x80", 3000), "\xf0\x9f\x98\x80"}};
  for (const Case& test : cases) {
    const std::vector<std::string> env =
        With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_LIMIT", "1024");
    const Outcome outcome = RunWithSummary(env, test.summary);
    EXPECT_EQ(outcome.exit_code, 0);
    const std::string body = service.github.comments().back().body;
    const std::size_t kept_end = body.rfind("\n<p><em>");
    ASSERT_NE(kept_end, std::string::npos);
    const std::string kept = body.substr(0, kept_end);
    EXPECT_EQ(test.summary.substr(0, kept.size()), kept);
    EXPECT_EQ(body.find("\xef\xbf\xbd"), std::string::npos) << "a character was split";
    EXPECT_EQ(body.substr(kept_end), Notice(Runes(kept), Runes(test.summary)));
    EXPECT_EQ(Runes(body), 1024u);
  }
}

TEST(CommentLimitTest, ASummaryAtTheLimitIsSentUnchanged) {
  Service service;
  const std::vector<std::string> env =
      With(With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_LIMIT", "1024"),
           "TUVO_EVAL_COMMENT_MODE", "update");
  // The marker line and its line feed count too.
  const std::string at_limit = Repeat("\xc3\xa9", 1024 - kMarker.size() - 1);
  Outcome outcome = RunWithSummary(env, at_limit);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(LogValue(outcome.out, kSummaryCut, "msg"), std::nullopt);
  EXPECT_EQ(service.github.comments().back().body, kMarker + "\n" + at_limit);

  outcome = RunWithSummary(env, at_limit + "x");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(LogValue(outcome.out, kSummaryCut, "characters"), std::to_string(Runes(at_limit) + 1));
  EXPECT_LE(Runes(service.github.comments().back().body), 1024u);
}

TEST(CommentOnFailureTest, AFailedEvaluationStillPostsItsSummary) {
  Service service;
  const std::vector<std::string> command = {"/bin/sh", "-c", "exit 3"};
  const std::vector<std::string> env =
      With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_ON_FAILURE", "1");
  Outcome outcome = RunWithSummary(env, kSummary, command);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("failed running command: exit status 3"));
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
  ASSERT_EQ(service.github.comments().size(), 1u);
  EXPECT_EQ(service.github.comments()[0].body, kSummary);

  // Without the setting nothing is sent.
  const std::size_t sent = service.server.requests().size();
  outcome = RunWithSummary(PullRequestEnv(service.server.base_url()), kSummary, command);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("failed running command: exit status 3"));
  EXPECT_EQ(service.server.requests().size(), sent);
}

TEST(CommentOnFailureTest, ACommandThatNeverStartedPostsNothing) {
  Service service;
  const std::vector<std::string> env =
      With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_ON_FAILURE", "1");
  const Outcome outcome = RunWithSummary(env, kSummary, {"/nonexistent/evals"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err,
            Fatal("failed running command: fork/exec /nonexistent/evals: no such file or "
                  "directory"));
  EXPECT_TRUE(service.server.requests().empty());
}

TEST(CommentOnFailureTest, AFailedCommentIsAWarningBesideTheEvaluationsError) {
  Service service;
  const std::vector<std::string> env =
      With(With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_ON_FAILURE", "1"),
           "DRAVIK_PULL_REQUEST", "https://github.com/octo-org/evals/pull/7");
  const Outcome outcome = RunWithSummary(env, kSummary, {"/bin/sh", "-c", "kill -9 $$"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("failed running command: signal: killed"));
  EXPECT_EQ(LogValue(outcome.out, "failed commenting on PR", "level"), "WARN");
  EXPECT_EQ(LogValue(outcome.out, "failed commenting on PR", "error"),
            "GET " + service.server.base_url() + "repos/octo-org/evals/pulls/7: 404 Not Found []");
  EXPECT_EQ(LogMessages(outcome.out),
            (std::vector<std::string>{kExecuting, "failed commenting on PR"}));
}

TEST(CommentSettingsTest, ABadSettingFailsBeforeTheEvaluationStarts) {
  struct Case {
    std::string name;
    std::string value;
    std::string error;
    // Further bad settings, checked after name.
    std::vector<std::pair<std::string, std::string>> also = {};
  };
  const std::string key_rule =
      "TUVO_EVAL_COMMENT_KEY must be 1 to 64 characters of A-Z, a-z, 0-9, \".\", \"_\" and "
      "\"-\", not ";
  const std::string limit_rule =
      "TUVO_EVAL_COMMENT_LIMIT must be a whole number from 1024 to 65536, not ";
  const std::string retries_rule = "TUVO_EVAL_RETRIES must be a whole number from 0 to 10, not ";
  const std::string budget_rule =
      "TUVO_EVAL_RETRY_BUDGET must be a whole number of seconds from 1 to 3600, not ";
  const Case cases[] = {
      {"TUVO_EVAL_COMMENT_MODE", "Update",
       "TUVO_EVAL_COMMENT_MODE must be \"create\" or \"update\", not \"Update\""},
      {"TUVO_EVAL_COMMENT_MODE", "updat",
       "TUVO_EVAL_COMMENT_MODE must be \"create\" or \"update\", not \"updat\""},
      {"TUVO_EVAL_COMMENT_KEY", "suite a", key_rule + "\"suite a\""},
      {"TUVO_EVAL_COMMENT_KEY", std::string(65, 'k'),
       key_rule + "\"" + std::string(65, 'k') + "\""},
      {"TUVO_EVAL_COMMENT_AUTHOR", "[bot]",
       "TUVO_EVAL_COMMENT_AUTHOR must be a login of 1 to 64 characters of A-Z, a-z, 0-9 and "
       "\"-\", optionally ending in \"[bot]\", not \"[bot]\""},
      {"TUVO_EVAL_COMMENT_LIMIT", "1023", limit_rule + "\"1023\""},
      {"TUVO_EVAL_COMMENT_LIMIT", "65537", limit_rule + "\"65537\""},
      {"TUVO_EVAL_COMMENT_LIMIT", "12x", limit_rule + "\"12x\""},
      {"TUVO_EVAL_COMMENT_ON_FAILURE", "yes",
       "TUVO_EVAL_COMMENT_ON_FAILURE must be \"1\" or \"0\", not \"yes\""},
      {"TUVO_EVAL_RETRIES", "11", retries_rule + "\"11\""},
      {"TUVO_EVAL_RETRIES", "-1", retries_rule + "\"-1\""},
      {"TUVO_EVAL_RETRIES", "2 ", retries_rule + "\"2 \""},
      {"TUVO_EVAL_RETRY_BUDGET", "0", budget_rule + "\"0\""},
      {"TUVO_EVAL_RETRY_BUDGET", "3601", budget_rule + "\"3601\""},
      {"TUVO_EVAL_RETRY_BUDGET", "60s", budget_rule + "\"60s\""},
      {"TUVO_EVAL_COMMENT_FAILURE", "warning",
       "TUVO_EVAL_COMMENT_FAILURE must be \"fail\" or \"warn\", not \"warning\""},
      {"TUVO_EVAL_COMMENT_FAILURE", "Warn",
       "TUVO_EVAL_COMMENT_FAILURE must be \"fail\" or \"warn\", not \"Warn\""},
      {"TUVO_EVAL_DRY_RUN", "yes", "TUVO_EVAL_DRY_RUN must be \"1\" or \"0\", not \"yes\""},
      {"TUVO_EVAL_DRY_RUN", "true", "TUVO_EVAL_DRY_RUN must be \"1\" or \"0\", not \"true\""},
      // The first bad one is reported: the five comment settings, then these four in turn.
      {"TUVO_EVAL_COMMENT_ON_FAILURE",
       "yes",
       "TUVO_EVAL_COMMENT_ON_FAILURE must be \"1\" or \"0\", not \"yes\"",
       {{"TUVO_EVAL_RETRIES", "11"}, {"TUVO_EVAL_DRY_RUN", "yes"}}},
      {"TUVO_EVAL_RETRIES",
       "11",
       retries_rule + "\"11\"",
       {{"TUVO_EVAL_RETRY_BUDGET", "0"},
        {"TUVO_EVAL_COMMENT_FAILURE", "warning"},
        {"TUVO_EVAL_DRY_RUN", "yes"}}},
      {"TUVO_EVAL_RETRY_BUDGET",
       "0",
       budget_rule + "\"0\"",
       {{"TUVO_EVAL_COMMENT_FAILURE", "warning"}, {"TUVO_EVAL_DRY_RUN", "yes"}}},
      {"TUVO_EVAL_COMMENT_FAILURE",
       "warning",
       "TUVO_EVAL_COMMENT_FAILURE must be \"fail\" or \"warn\", not \"warning\"",
       {{"TUVO_EVAL_DRY_RUN", "yes"}}},
      // Warn mode is for the comment step; a bad setting stays fatal.
      {"TUVO_EVAL_DRY_RUN",
       "yes",
       "TUVO_EVAL_DRY_RUN must be \"1\" or \"0\", not \"yes\"",
       {{"TUVO_EVAL_COMMENT_FAILURE", "warn"}}},
  };
  TempDir dir;
  const std::string ran = dir.path() + "/ran";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name + "=" + test.value);
    // No server: a run that got past the check would fail differently.
    std::vector<std::string> env =
        With(PullRequestEnv("https://127.0.0.1:1/"), test.name, test.value);
    for (const auto& [name, value] : test.also) env = With(env, name, value);
    const Outcome outcome = RunWithSummary(env, kSummary, {"/bin/sh", "-c", "touch " + ran});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, Fatal(test.error));
    EXPECT_EQ(outcome.out, "");
    struct stat info;
    EXPECT_NE(stat(ran.c_str(), &info), 0) << "the evaluation ran";
  }
}

TEST(CommentSettingsTest, HelpAndVersionAreServedWhateverTheSettings) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"custom", "--help"},
        std::vector<std::string>{"--version"}}) {
    Invocation invocation;
    invocation.args = args;
    invocation.env = With(BaseEnv(), "TUVO_EVAL_COMMENT_MODE", "bogus");
    Invocation plain = invocation;
    plain.env = BaseEnv();
    const Outcome outcome = e2e::Run(invocation);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, e2e::Run(plain).out);
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
}  // namespace tuvo::e2e
