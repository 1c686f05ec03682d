// A summary of several MiB is encoded while it is sent: it must arrive whole,
// byte for byte, with the Content-Length announced up front.
#include <gtest/gtest.h>

#include "harness.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::TempDir;
using test::TlsServer;

TEST(LargeSummaryTest, ArrivesByteExactWithItsLength) {
  TlsServer server(Answering(Reply::With(200, R"({"number":42})")));
  // Blocks whose escapes and multi-byte characters (an invalid byte, U+2028)
  // fall across every boundary of the transport's buffers; 23 bytes do not
  // divide a power of two.
  const std::string block = "<p class=\"a\">R&D\t\xc3\xa9\xff\xe2\x80\xa8\\\n";
  const std::string encoded = "<p class=\\\"a\\\">R&D\\t\xc3\xa9\\ufffd\\u2028\\\\\\n";
  std::string summary;
  std::string body = "{\"body\":\"";
  while (summary.size() < 3 * 1024 * 1024) {
    summary += block;
    body += encoded;
  }
  body += "\"}\n";

  TempDir dir;
  Invocation invocation = CustomInvocation({"/bin/true"}, dir.WriteFile("summary", summary),
                                           PullRequestEnv(server.base_url()));
  invocation.timeout_seconds = 60;
  const Outcome outcome = e2e::Run(invocation);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;

  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string* length = requests[1].Header("Content-Length");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(*length, std::to_string(body.size()));
  EXPECT_EQ(requests[1].Header("Transfer-Encoding"), nullptr);
  EXPECT_TRUE(requests[1].body == body) << "the body differs from the expected encoding";
}

}  // namespace
}  // namespace tuvo::e2e
