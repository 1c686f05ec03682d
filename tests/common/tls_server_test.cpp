// TlsServer: a server made to listen later refuses connections until Listen,
// then records the request it reads.
#include "tests/common/tls_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/common/child_process.h"

namespace tuvo::test {
namespace {

// curl's exit code for a GET of path from server.
int CurlExit(const TlsServer& server, const std::string& path) {
  Invocation curl;
  curl.program = "curl";
  curl.env = {"PATH=/usr/bin:/bin"};
  // The -q must come first to keep curl from reading a user's configuration; --cacert makes it
  // accept the certificate of the test CA.
  curl.args = {"-q",
               "-sS",
               "-o",
               "/dev/null",
               "--cacert",
               TestCertificates::Get().ca_file,
               server.base_url() + path};
  return RunChild(curl).exit_code;
}

TEST(TlsServerTest, ABoundServerRefusesConnectionsUntilItListens) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(200, "ok"); },
                   ServerOptions{.listen_later = true});
  EXPECT_EQ(CurlExit(server, "first"), 7) << "curl's code for a connection that failed";
  EXPECT_EQ(server.connections(), 0);

  server.Listen();
  server.Listen();  // a second call changes nothing
  // These two readings enclose the request's receive time; all three come from the steady clock,
  // so they can be compared.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(CurlExit(server, "second"), 0);
  const auto after = std::chrono::steady_clock::now();
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest request = server.requests()[0];
  EXPECT_EQ(request.target, "/second");
  EXPECT_GE(request.received, before);
  EXPECT_LE(request.received, after);
}

}  // namespace
}  // namespace tuvo::test
