// HttpClient: a header value with a control character is refused before
// anything connects.
#include "clients/http/client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "clients/http/test_transport.h"
#include "tests/common/tls_server.h"

namespace tuvo::clients::http {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::TlsServer;

// The server answers 200 to whatever reaches it, so the expected error cannot stem from its reply,
// and its connection count shows whether anything got that far.
TEST(HttpClientTest, RefusesHeaderValuesWithControlCharactersBeforeConnecting) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(200, "{}"); });
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(Trusting(), &made));
  HttpClient& client = *made;
  // The zero byte needs the count form: built from the literal "\0", the string would be empty and
  // the header value valid.
  for (const std::string& bad : {std::string("\n"), std::string("\r"), std::string("\t"),
                                 std::string(1, '\0'), std::string("\x01"), std::string("\x7f")}) {
    HttpRequest request = Get(server.base_url() + "x");
    // The bad character stands inside the token, where trimming the ends would not remove it.
    request.headers[0].value = "Bearer sec" + bad + "ret";
    const util::Result<HttpAnswer> answer = client.Do(request);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(
        answer.error().message(),
        "Get \"" + server.base_url() + "x\": invalid header field value for \"Authorization\"");
  }
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace tuvo::clients::http
