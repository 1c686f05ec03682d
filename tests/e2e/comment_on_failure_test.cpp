// Posting the summary of a failed evaluation (TUVO_EVAL_COMMENT_ON_FAILURE=1)
// end to end: the summary is posted and the evaluation's error stays the
// run's, a command that never started posts nothing, and a failed comment is
// a warning beside that error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/log_messages.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::kCommentFailed;
using test::kExecuting;

// The first test expects the stored comment to equal this string exactly, so its final line feed
// matters too.
const std::string kSummary = "<h2>Eval results</h2>\n";

TEST(CommentOnFailureTest, AFailedEvaluationStillPostsItsSummary) {
  Service service;
  // The shell starts and then exits with 3, so the command did run; the 3 shows up only in the
  // error text, while the run itself exits with 1.
  const std::vector<std::string> command = {"/bin/sh", "-c", "exit 3"};
  const std::vector<std::string> env =
      With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_ON_FAILURE", "1");
  Outcome outcome = RunWithSummary(env, kSummary, command);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("failed running command: exit status 3"));
  // A successful post adds no log line here, so only the store can show that the comment arrived.
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
  ASSERT_EQ(service.github.comments().size(), 1u);
  EXPECT_EQ(service.github.comments()[0].body, kSummary);

  // Without the setting nothing is sent.
  const std::size_t sent = service.server.requests().size();
  // The same service is reused and still holds the first run's requests, so the count is compared
  // with the one before this run instead of with zero.
  outcome = RunWithSummary(PullRequestEnv(service.server.base_url()), kSummary, command);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("failed running command: exit status 3"));
  EXPECT_EQ(service.server.requests().size(), sent);
}

TEST(CommentOnFailureTest, ACommandThatNeverStartedPostsNothing) {
  Service service;
  const std::vector<std::string> env =
      With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_ON_FAILURE", "1");
  // The setting is on, so it is the failed start alone that keeps the run silent, lookups
  // included.
  const Outcome outcome = RunWithSummary(env, kSummary, {"/nonexistent/evals"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err,
            Fatal("failed running command: fork/exec /nonexistent/evals: no such file or "
                  "directory"));
  EXPECT_TRUE(service.server.requests().empty());
}

TEST(CommentOnFailureTest, AFailedCommentIsAWarningBesideTheEvaluationsError) {
  Service service;
  // The outer With points the run at pull request 7, but the store serves 42, so the lookup gets a
  // 404 and no comment is posted.
  const std::vector<std::string> env =
      With(With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_ON_FAILURE", "1"),
           "DRAVIK_PULL_REQUEST", "https://github.com/octo-org/evals/pull/7");
  // The shell expands $$ to its own process id and kills itself, so the error names a signal
  // instead of an exit status.
  const Outcome outcome = RunWithSummary(env, kSummary, {"/bin/sh", "-c", "kill -9 $$"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("failed running command: signal: killed"));
  EXPECT_EQ(LogValue(outcome.out, kCommentFailed, "level"), "WARN");
  EXPECT_EQ(LogValue(outcome.out, kCommentFailed, "error"),
            "GET " + service.server.base_url() + "repos/octo-org/evals/pulls/7: 404 Not Found []");
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kCommentFailed}));
}

}  // namespace
}  // namespace tuvo::e2e
