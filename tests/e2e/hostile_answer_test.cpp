// Answers no real GitHub sends: a head cut off, a body without end, a trust
// file that never ends. Each must end the run with a transport error at once,
// within bounded memory, and without the comment being posted.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// AddressSanitizer reserves far more address space than any limit a test could
// set; under it, the run goes without one and only its resident memory counts.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space a run may take: a program that keeps an answer without
// bound runs out of it long before the test's timeout.
constexpr int kAddressSpaceKib = 1024 * 1024;
// Well above a run that holds one answer of 64 MiB, well below the limit.
constexpr long kMaxResidentKib = 512 * 1024;

// An invocation of the comment step with env and a small summary in dir.
Invocation CommentStep(const TempDir& dir, std::vector<std::string> env) {
  Invocation invocation = CustomInvocation(
      {"true"}, dir.WriteFile("summary", "<h2>Eval results</h2>\n"), std::move(env));
  invocation.timeout_seconds = 60;
  return invocation;
}

// invocation started through sh with the address space limited to
// kAddressSpaceKib, except under AddressSanitizer.
Invocation LimitedAddressSpace(Invocation invocation) {
  if (kAddressSanitizer) return invocation;
  std::vector<std::string> args = {
      "-c", "ulimit -v " + std::to_string(kAddressSpaceKib) + " && exec \"$0\" \"$@\"",
      BinaryPath()};
  args.insert(args.end(), invocation.args.begin(), invocation.args.end());
  invocation.args = std::move(args);
  invocation.program = "/bin/sh";
  return invocation;
}

TEST(HostileAnswerTest, AHeadCutOffAfterTheStatusLineIsATransportError) {
  TlsServer server([](const RecordedRequest&) { return Reply::Raw("HTTP/1.1 200 OK\r\n"); });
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

// libcurl itself takes interim answers without limit; the flood never ends.
TEST(HostileAnswerTest, AFloodOfInterimAnswersIsATransportError) {
  TlsServer server([](const RecordedRequest&) {
    Reply reply;
    reply.script = [](ReplyStream& stream) {
      while (stream.Send("HTTP/1.1 100 Continue\r\n\r\n")) {
      }
    };
    return reply;
  });
  TempDir dir;
  Invocation invocation = CommentStep(dir, PullRequestEnv(server.base_url()));
  invocation.timeout_seconds = 20;
  const Outcome outcome = e2e::Run(invocation);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("Get \"" + server.base_url() + kPullPath +
                               "\": more than 10 interim (1xx) answers"));
  EXPECT_EQ(server.requests().size(), 1u);
}

// OpenSSL would wait for a writer to the FIFO for ever.
TEST(HostileAnswerTest, ATrustFileThatIsAFifoFailsAtOnceWithoutConnecting) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(200, "{}"); });
  TempDir dir;
  const std::string fifo = dir.path() + "/ca.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Invocation invocation =
      CommentStep(dir, With(PullRequestEnv(server.base_url()), "SSL_CERT_FILE", fifo));
  invocation.timeout_seconds = 20;
  const Outcome outcome = e2e::Run(invocation);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, Fatal("Get \"" + server.base_url() + kPullPath +
                               "\": SSL_CERT_FILE is not a regular file: " + fifo));
  EXPECT_EQ(server.connections(), 0);
}

// A reply of head and then a body without end in pieces of 64 KiB, framed as
// chunks when chunked, until the client goes away.
Reply Endless(std::string head, bool chunked) {
  Reply reply;
  reply.script = [head = std::move(head), chunked](ReplyStream& stream) {
    const std::string data(64 * 1024, 'x');
    const std::string piece = chunked ? "10000\r\n" + data + "\r\n" : data;
    if (!stream.Send(head)) return;
    while (stream.Send(piece)) {
    }
  };
  return reply;
}

TEST(HostileAnswerTest, AnAnswerWithoutEndFailsAt64MiBWithinBoundedMemory) {
  const std::string kEndlessLength = "Content-Length: 1099511627776\r\n";
  struct Case {
    const char* name;
    std::string head;
    bool chunked;
  };
  const Case cases[] = {
      {"200", "HTTP/1.1 200 OK\r\n" + kEndlessLength + "\r\n", false},
      {"500", "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n", false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"302", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n" + kEndlessLength + "\r\n", false},
  };
  for (const Case& c : cases) {
    TlsServer server([&c](const RecordedRequest&) { return Endless(c.head, c.chunked); });
    TempDir dir;
    const Outcome outcome =
        e2e::Run(LimitedAddressSpace(CommentStep(dir, PullRequestEnv(server.base_url()))));
    EXPECT_FALSE(outcome.timed_out) << c.name;
    EXPECT_EQ(outcome.signal, 0) << c.name;
    EXPECT_EQ(outcome.exit_code, 1) << c.name;
    EXPECT_EQ(outcome.err,
              Fatal("Get \"" + server.base_url() + kPullPath + "\": answer larger than 64 MiB"))
        << c.name;
    EXPECT_GT(outcome.max_rss_kib, 0) << c.name << ": no memory reading";
    EXPECT_LT(outcome.max_rss_kib, kMaxResidentKib) << c.name;
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].method, "GET") << c.name;
  }
}

}  // namespace
}  // namespace tuvo::e2e
