// Answers no real GitHub sends: a head cut off, a body without end, a trust
// file that never ends. Each must end the run with a transport error at once,
// within bounded memory, and without the comment being posted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::ReplyStream;
using test::TempDir;
using test::TlsServer;

const std::string kPullPath = "repos/octo-org/evals/pulls/42";

// An invocation of the comment step with env and a small summary in dir.
Invocation CommentStep(const TempDir& dir, std::vector<std::string> env) {
  Invocation invocation;
  invocation.args = {"--result-location", dir.WriteFile("summary", "<h2>Eval results</h2>\n"),
                     "custom", "--", "true"};
  invocation.env = std::move(env);
  invocation.timeout_seconds = 60;
  return invocation;
}

std::string Fatal(const std::string& message) { return "tuvo-eval: error: " + message + "\n"; }

// A reply of raw bytes, sent whole, after which the server closes the connection.
Reply Raw(std::string bytes) {
  Reply reply;
  reply.script = [bytes = std::move(bytes)](ReplyStream& stream) { stream.Send(bytes); };
  return reply;
}

TEST(HostileAnswerTest, AHeadCutOffAfterTheStatusLineIsATransportError) {
  TlsServer server([](const RecordedRequest&) { return Raw("HTTP/1.1 200 OK\r\n"); });
  TempDir dir;
  const Outcome outcome = e2e::Run(CommentStep(dir, PullRequestEnv(server.base_url())));
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("Get \"" + server.base_url() + kPullPath +
                               "\": connection closed before the answer's head ended"));
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
}

}  // namespace
}  // namespace tuvo::e2e
