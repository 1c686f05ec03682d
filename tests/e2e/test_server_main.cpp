// A stand-alone GitHub look-alike over HTTPS for benchmarks and manual runs:
// prints its base address and the CA file to trust, answers every GET with a
// pull request and every POST with a created comment, and stops at the end of
// its standard input.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/common/tls_server.h"

int main() {
  using tuvo::test::RecordedRequest;
  using tuvo::test::Reply;
  tuvo::test::TlsServer server([](const RecordedRequest& request) {
    if (request.method == "GET") return Reply::With(200, R"({"number":42,"title":"Add evals"})");
    return Reply::With(201, R"({"id":1})");
  });
  const std::string info =
      server.base_url() + "\n" + tuvo::test::TestCertificates::Get().ca_file + "\n";
  std::fputs(info.c_str(), stdout);
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  std::fprintf(stderr, "test server: %zu requests on %d connections\n", server.requests().size(),
               server.connections());
  return 0;
}
