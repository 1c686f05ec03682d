// HttpTransport against the test servers: one connection and no resend, how
// far a failure got, proxies, trust stores, answer limits and time limits.
#include "clients/http/transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/http/client.h"
#include "clients/http/system_trust.h"
#include "clients/http/test_transport.h"
#include "tests/common/listen_socket.h"
#include "tests/common/plain_server.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::clients::http {
namespace {

using std::chrono::milliseconds;
using test::RecordedRequest;
using test::Reply;
using test::TestCertificates;
using test::TlsServer;

// A body whose reads fail as when memory runs out.
class ThrowingBody final : public BodySource {
 public:
  // A size above zero announces a body, so the transport has a reason to call Read, and the
  // exception is thrown there, in the middle of the transfer.
  std::uint64_t size() const override { return 100; }
  void Rewind() override {}
  std::size_t Read(char*, std::size_t) override { throw std::bad_alloc(); }
};

// How far the request of a failed exchange got; none when the error says nothing.
std::optional<Delivery> DeliveryOf(const util::Result<HttpAnswer>& answer) {
  // The detail is looked up by type and is null when the error carries none. Call this only with a
  // failed answer, because error() is read unconditionally.
  const Delivery* delivery = answer.error().detail<Delivery>();
  return delivery != nullptr ? std::optional<Delivery>(*delivery) : std::nullopt;
}

// A reply that writes no answer of its own and ends as ending says.
Reply EndingAs(Reply::Ending ending) {
  // Only the ending is set, so the rest of the reply stays at its defaults. Used with kNoAnswer
  // for a connection that closes and with kStall for one that goes silent.
  Reply reply;
  reply.ending = ending;
  return reply;
}

// Settings that trust the test servers and reach them through proxy, a plain
// HTTP proxy on the loopback address.
TransportSettings ThroughProxy(const test::PlainServer& proxy) {
  // Trust in the test CA is kept, so a failure seen through this proxy comes from the tunnel and
  // not from the server's certificate.
  TransportSettings settings = Trusting();
  settings.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  return settings;
}

// Gives the request a JSON content type and a body. Callers compare the body byte for byte with
// what the server recorded, so it must go out unaltered.
HttpRequest Post(const std::string& url, std::string body) {
  return HttpRequest{"POST", url, {{"Content-Type", "application/json"}}, TextBody(body)};
}

// Shows reuse by counting: two requests through one client must leave the server with one
// connection. The second is a POST, so reuse is also checked across a change of method.
TEST(HttpTransportTest, SendsSequentialRequestsOnOneConnection) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(200, "{}"); });
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(Trusting(), &made));
  HttpClient& client = *made;
  const util::Result<HttpAnswer> first = client.Do(Get(server.base_url() + "a"));
  // The text after << is evaluated only when the assertion fails, so error() is reached only for a
  // failed answer. The other assertions in these tests that stream an error message rely on the
  // same thing.
  ASSERT_TRUE(first.ok()) << first.error().message();
  const util::Result<HttpAnswer> second = client.Do(Post(server.base_url() + "b", "{\"x\":1}\n"));
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(second.value().status, 200);
  EXPECT_EQ(second.value().body, "{}");
  EXPECT_EQ(server.connections(), 1);
  const std::vector<RecordedRequest> requests = server.requests();
  // A fatal check, because requests[1] below would be out of range if the second request had not
  // been recorded.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, "{\"x\":1}\n");
  // Header gives null for a header that is absent, so this says that the POST was sent without
  // waiting for a 100 Continue.
  EXPECT_EQ(requests[1].Header("Expect"), nullptr);
}

// libcurl would silently send the request again on a new connection when a
// reused connection closes without an answer; for the POST that is a second
// comment.
TEST(HttpTransportTest, NeverResendsWhenAReusedConnectionClosesWithoutAnswer) {
  // Both methods are tried because the rule does not depend on whether repeating the request would
  // do harm: a GET is not sent again either.
  for (const bool post : {true, false}) {
    TlsServer server([](const RecordedRequest& request) {
      if (request.target == "/first") return Reply::With(200, "{}");
      return EndingAs(Reply::Ending::kNoAnswer);
    });
    std::optional<HttpClient> made;
    ASSERT_TRUE(MakeClient(Trusting(), &made));
    HttpClient& client = *made;
    // This first exchange must succeed and leave its connection open. Without it the second
    // request would go out on a new connection, and the case of a reused one would not be tested.
    ASSERT_TRUE(client.Do(Get(server.base_url() + "first")).ok());
    const std::string url = server.base_url() + "second";
    const util::Result<HttpAnswer> second = client.Do(post ? Post(url, "{}") : Get(url));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(),
              std::string(post ? "Post" : "Get") + " \"" + url +
                  "\": connection closed before an answer arrived; the request is not sent again");
    EXPECT_EQ(DeliveryOf(second), Delivery::kMayHaveArrived);
    // Two is one request for /first and one for /second. A silent resend would show up here as a
    // third, even if the error text were right.
    EXPECT_EQ(server.requests().size(), 2u) << (post ? "POST" : "GET");
  }
}

// A refused connection never carried the request, and another try may find
// the server up; a certificate that fails verification fails every try.
TEST(DeliveryTest, ARefusedConnectionIsNotSentAndAnUntrustedServerIsFinal) {
  // A bound socket that does not listen refuses connections.
  int port = 0;
  // The socket stays bound until the end of the test, which keeps the port from being taken by a
  // process that might listen on it.
  const int bound = test::BindTo("127.0.0.1", &port);
  const std::string refusing = "https://127.0.0.1:" + std::to_string(port) + "/";
  // The true in these options makes a server whose certificate does not lead to the CA the client
  // trusts. It still listens and would answer 200, so verification is the one thing that can fail.
  TlsServer untrusted([](const RecordedRequest&) { return Reply::With(200, "{}"); },
                      test::ServerOptions{"127.0.0.1", true, false});

  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(Trusting(), &made));
  HttpClient& client = *made;
  const util::Result<HttpAnswer> refused = client.Do(Post(refusing, "{}"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(DeliveryOf(refused), Delivery::kNotSent) << refused.error().message();
  const util::Result<HttpAnswer> unverified = client.Do(Get(untrusted.base_url()));
  ASSERT_FALSE(unverified.ok());
  EXPECT_EQ(DeliveryOf(unverified), Delivery::kFinal) << unverified.error().message();
  // Verification takes place during the TLS handshake, before HTTP data is sent, so the server
  // must have seen no request at all.
  EXPECT_EQ(untrusted.requests().size(), 0u);
  close(bound);
}

// The proxy answers CONNECT with 403, so the exchange ends before a tunnel exists and nothing has
// to listen on port 9. What the proxy recorded is then exactly what the client tells a proxy in
// plain text.
TEST(HttpTransportTest, TheProxyTunnelCarriesNoRequestHeader) {
  test::PlainServer proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(ThroughProxy(proxy), &made));
  HttpClient& client = *made;
  const util::Result<HttpAnswer> answer = client.Do(Get("https://127.0.0.1:9/x"));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().message().starts_with("Get \"https://127.0.0.1:9/x\": "))
      << answer.error().message();
  ASSERT_EQ(proxy.heads().size(), 1u);
  const std::string head = proxy.heads()[0];
  EXPECT_TRUE(head.starts_with("CONNECT 127.0.0.1:9 HTTP/1.1\r\n")) << head;
  // Looks for the credential's value as well as the header's name, so it would also be found if it
  // were sent under another name.
  EXPECT_EQ(head.find("t0ken"), std::string::npos) << head;
  EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
}

// A proxy that refuses the tunnel refuses the setting, for every try; one that
// cannot reach the server may reach it on another try.
TEST(DeliveryTest, ARefusedTunnelIsFinalAndAFailedOneIsNotSent) {
  // The status of the CONNECT answer decides the outcome: 403 and 407 give kFinal, 502 gives
  // kNotSent. None gives kMayHaveArrived, because the request itself travels inside the tunnel,
  // which did not open in these cases.
  const std::pair<const char*, Delivery> cases[] = {
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", Delivery::kFinal},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", Delivery::kFinal},
      {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", Delivery::kNotSent},
  };
  for (const auto& [reply, delivery] : cases) {
    SCOPED_TRACE(reply);
    test::PlainServer proxy(reply);
    std::optional<HttpClient> made;
    ASSERT_TRUE(MakeClient(ThroughProxy(proxy), &made));
    HttpClient& client = *made;
    const util::Result<HttpAnswer> answer = client.Do(Get("https://127.0.0.1:9/x"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(DeliveryOf(answer), delivery) << answer.error().message();
  }
}

// With neither a bundle nor a folder given, the system's authorities under the
// root are used: the hashed folder, and where it is missing libcurl's default
// bundle; the static program's libcurl has no default, so there the first
// bundle of the system's places comes first, and with none at all no request
// is made. The test CA is in none of the real system's stores.
TEST(TrustStoreTest, WithoutBundleOrFolderTheSystemsAreUsed) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(200, "{}"); });
  TlsServer untrusted([](const RecordedRequest&) { return Reply::With(200, "{}"); },
                      test::ServerOptions{"127.0.0.1", true, false});
  const std::string& test_ca_dir = TestCertificates::Get().ca_dir;
  // Roots whose /etc/ssl/certs is the test CA's hashed folder, an empty
  // folder, and a root with the test CA as RHEL's bundle only.
  const test::TempDir hashed_root("tuvo-hashed-root");
  const test::TempDir empty_root("tuvo-empty-root");
  const test::TempDir bundle_root("tuvo-bundle-root");
  std::filesystem::create_directories(hashed_root.path() + "/etc/ssl");
  std::filesystem::create_directory_symlink(test_ca_dir, hashed_root.path() + "/etc/ssl/certs");
  std::filesystem::create_directories(empty_root.path() + "/etc/ssl/certs");
  std::filesystem::create_directories(bundle_root.path() + "/etc/pki/tls/certs");
  std::filesystem::copy_file(TestCertificates::Get().ca_file,
                             bundle_root.path() + "/etc/pki/tls/certs/ca-bundle.crt");
  const std::string kUnknownIssuer =
      "SSL certificate problem: unable to get local issuer certificate";
#ifdef TUVO_STATIC
  const std::string kNoneFound(kNoTrustedAuthorities);
  const std::string kBundleOnly;
#else
  const std::string kNoneFound = kUnknownIssuer;
  const std::string kBundleOnly = kUnknownIssuer;
#endif
  struct Case {
    std::string ca_dir;
    std::string system_root;
    bool trusted_server;
    std::string cause;  // empty for success
  };
  const Case cases[] = {
      {"", hashed_root.path(), true, ""},
      {"", hashed_root.path(), false, kUnknownIssuer},
      {"", empty_root.path(), true, kUnknownIssuer},
      {"", "/nonexistent", true, kNoneFound},
      {"", bundle_root.path(), true, kBundleOnly},
      {test_ca_dir, "/nonexistent", true, ""},
      {test_ca_dir, empty_root.path(), false, kUnknownIssuer},
  };
  for (const Case& c : cases) {
    TransportSettings settings;
    settings.ca_dir = c.ca_dir;
    settings.system_root = c.system_root;
    std::optional<HttpClient> made;
    ASSERT_TRUE(MakeClient(settings, &made));
    HttpClient& client = *made;
    const TlsServer& target = c.trusted_server ? server : untrusted;
    const std::string url = target.base_url() + "x";
    const int connections_before = target.connections();
    const util::Result<HttpAnswer> answer = client.Do(Get(url));
    const std::string label = "ca_dir " + c.ca_dir + ", system root " + c.system_root;
    if (c.cause.empty()) {
      EXPECT_TRUE(answer.ok()) << label << ": " << answer.error().message();
    } else {
      ASSERT_FALSE(answer.ok()) << label;
      EXPECT_EQ(answer.error().message(), "Get \"" + url + "\": " + c.cause) << label;
    }
    if (c.cause == kNoTrustedAuthorities) {
      EXPECT_EQ(target.connections(), connections_before) << label << ": an unverified request";
    }
  }
}

// libcurl ends a transfer without error when the connection closes inside the
// head; what arrived is no answer.
TEST(AnswerHeadTest, AConnectionClosedInsideTheHeadIsATransportError) {
  // A head ends at its empty line. The first two texts stop before it, the second in the middle of
  // a header's name. The third has a complete interim head but no final answer, and the fourth has
  // an unfinished final head after a complete interim one, so finishing an interim head must not
  // count.
  const std::string cut_heads[] = {
      "HTTP/1.1 200 OK\r\n",
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Le",
      "HTTP/1.1 100 Continue\r\n\r\n",
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n",
  };
  for (const std::string& head : cut_heads) {
    TlsServer server([&head](const RecordedRequest&) { return Reply::Raw(head); });
    std::optional<HttpClient> made;
    ASSERT_TRUE(MakeClient(Trusting(), &made));
    HttpClient& client = *made;
    const std::string url = server.base_url() + "x";
    const util::Result<HttpAnswer> answer = client.Do(Get(url));
    // Reports the failure without leaving the test, so the remaining cut heads are still tried.
    // The continue is needed because error() must not be read from a successful answer.
    if (answer.ok()) {
      ADD_FAILURE() << head << " gave status " << answer.value().status;
      continue;
    }
    EXPECT_EQ(answer.error().message(),
              "Get \"" + url + "\": connection closed before the answer's head ended")
        << head;
  }
}

// The counterpart to the cut heads: with no Content-Length, the close of the connection is what
// ends the body, so the same event is a normal end once the final head is complete.
TEST(AnswerHeadTest, AnAnswerWhoseHeadEndedMayEndWithTheConnection) {
  TlsServer server([](const RecordedRequest&) {
    return Reply::Raw(
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-Kind: close-delimited\r\n\r\n{}");
  });
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(Trusting(), &made));
  HttpClient& client = *made;
  const util::Result<HttpAnswer> answer = client.Do(Get(server.base_url() + "x"));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer.value().status, 200);
  EXPECT_EQ(answer.value().body, "{}");
  // Just X-Kind is expected: the interim answer adds no header to the final one.
  ASSERT_EQ(answer.value().headers.size(), 1u);
  EXPECT_EQ(answer.value().headers[0].value, "close-delimited");
  EXPECT_FALSE(answer.value().body_error.has_value());
}

// 67,108,864 bytes, the largest whole answer that is accepted.
constexpr std::uint64_t kAnswerCap = 64 * 1024 * 1024;

// A reply of head and then body_size bytes of body, written in pieces of 64 KiB
// until the client goes away; the server closes the connection at the end.
Reply Streaming(std::string head, std::uint64_t body_size) {
  Reply reply;
  // The script runs after this function has returned, so it owns the head and a copy of the size.
  // A reference to either parameter would dangle.
  reply.script = [head = std::move(head), body_size](test::ReplyStream& stream) {
    const std::string piece(64 * 1024, 'x');
    if (!stream.Send(head)) return;
    for (std::uint64_t left = body_size; left > 0;) {
      // Full pieces are sent until less than one is left. A body of 67,108,819 bytes goes out as
      // 1,023 pieces of 65,536 bytes and a last one of 65,491.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
      // A failed send means that the client has gone, which is what happens when it gives up on an
      // oversized answer. Returning ends the script instead of producing the rest of the body.
      if (!stream.Send(std::string_view(piece).substr(0, n))) return;
      left -= n;
    }
  };
  return reply;
}

// The cap counts every byte of the answer: the head as received and the body.
TEST(AnswerHeadTest, TheDateHeaderIsReadInEachFormOfHttpDate) {
  // 1994-11-06T08:49:37Z, as RFC 9110 writes its examples.
  const std::chrono::sys_seconds when{std::chrono::seconds(784111777)};
  const std::pair<std::vector<std::pair<std::string, std::string>>,
                  std::optional<std::chrono::sys_seconds>>
      cases[] = {
          {{{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}}, when},
          {{{"date", "Sunday, 06-Nov-94 08:49:37 GMT"}}, when},
          {{{"Date", "Sun Nov  6 08:49:37 1994"}}, when},
          {{{"Date", "soon"}}, std::nullopt},
          {{}, std::nullopt},
      };
  for (const auto& [headers, date] : cases) {
    TlsServer server(
        [&headers = headers](const RecordedRequest&) { return Reply::With(200, "{}", headers); });
    std::optional<HttpClient> made;
    ASSERT_TRUE(MakeClient(Trusting(), &made));
    const util::Result<HttpAnswer> answer = made->Do(Get(server.base_url() + "a"));
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(answer.value().date, date) << (headers.empty() ? "none" : headers[0].second);
  }
}

// The cap counts every byte of the answer: the head as received and the body.
TEST(AnswerSizeTest, AnAnswerMayHoldUpTo64MiBHeadIncluded) {
  const std::string prefix = "HTTP/1.1 200 OK\r\nContent-Length: ";
  const std::string suffix = "\r\n\r\n";
  // Tests both sides of the limit with a difference of one byte: 0 makes an answer of exactly the
  // cap, 1 an answer one byte above it.
  for (const std::uint64_t over : {0, 1}) {
    // Content-Length takes 8 digits at this size.
    const std::uint64_t body_size = kAnswerCap + over - prefix.size() - 8 - suffix.size();
    const std::string head = prefix + std::to_string(body_size) + suffix;
    // Guards the arithmetic above: if the digit count were off, the test would stop here instead
    // of testing a size beside the limit.
    ASSERT_EQ(head.size() + body_size, kAnswerCap + over);
    TlsServer server(
        [&head, body_size](const RecordedRequest&) { return Streaming(head, body_size); });
    std::optional<HttpClient> made;
    ASSERT_TRUE(MakeClient(Trusting(), &made));
    HttpClient& client = *made;
    const std::string url = server.base_url() + "x";
    const util::Result<HttpAnswer> answer = client.Do(Get(url));
    if (over == 0) {
      ASSERT_TRUE(answer.ok()) << answer.error().message();
      EXPECT_EQ(answer.value().body.size(), body_size);
      EXPECT_FALSE(answer.value().body_error.has_value());
    } else {
      ASSERT_FALSE(answer.ok()) << "a body of " << answer.value().body.size() << " bytes";
      EXPECT_EQ(answer.error().message(), "Get \"" + url + "\": answer larger than 64 MiB");
      EXPECT_EQ(DeliveryOf(answer), Delivery::kFinal);
    }
  }
}

// HttpClient follows such a redirect and has no use for its body; any other
// answer keeps its body.
TEST(AnswerSizeTest, OnlyTheBodyOfARedirectThatIsFollowedIsDropped) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    int status;
    Headers headers;
    bool kept;
  };
  // A body is dropped only when two things hold: the status is 301, 302, 303, 307 or 308, and
  // Location is not empty. The rows marked true break one of them at a time: 302 with an empty or
  // absent Location, then 300 and 200 with a usable one.
  const Case cases[] = {
      {301, {{"Location", "/next"}}, false},
      {302, {{"Location", "/next"}}, false},
      {303, {{"Location", "/next"}}, false},
      {307, {{"Location", "/next"}}, false},
      {308, {{"Location", "/next"}}, false},
      {302, {{"Location", ""}}, true},
      {302, {}, true},
      {300, {{"Location", "/next"}}, true},
      {200, {{"Location", "/next"}}, true},
  };
  TlsServer server([&cases](const RecordedRequest& request) {
    // The path after the slash is the row's index, so a request for /3 gets the 307 row. The loop
    // below builds its addresses the same way.
    const Case& c = cases[std::stoul(request.target.substr(1))];
    return Reply::With(c.status, "moved", c.headers);
  });
  // One exchange is made per row without HttpClient, which would go on to /next, a path that is
  // not an index into the table.
  util::Result<std::unique_ptr<HttpTransport>> transport = HttpTransport::Create(Trusting());
  ASSERT_TRUE(transport.ok()) << transport.error().message();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const util::Result<HttpAnswer> answer =
        transport.value()->Exchange(Get(server.base_url() + std::to_string(i)));
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(answer.value().status, cases[i].status);
    EXPECT_EQ(answer.value().body, cases[i].kept ? "moved" : "") << "case " << i;
  }
}

// An exception must not unwind through libcurl: it stops the transfer, and
// the transport serves the next request.
TEST(CallbackFailureTest, AnExceptionInATransferIsATransportError) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(200, "{}"); });
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(Trusting(), &made));
  HttpClient& client = *made;
  const std::string url = server.base_url() + "c";
  const util::Result<HttpAnswer> failed =
      client.Do(HttpRequest{"POST", url, {}, std::make_shared<ThrowingBody>()});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Post \"" + url + "\": out of memory");
  // Uses the same client and address with a request that has no failing body. It succeeds only if
  // the stored exception and the aborted transfer leave nothing behind.
  const util::Result<HttpAnswer> next = client.Do(Get(url));
  ASSERT_TRUE(next.ok()) << next.error().message();
  EXPECT_EQ(next.value().body, "{}");
}

// Interim answers are headers without end; past ten, the request has no answer.
TEST(InterimAnswerTest, MoreThanTenInterimAnswersToOneRequestAreATransportError) {
  const std::string kInterim[] = {"HTTP/1.1 100 Continue\r\n\r\n",
                                  "HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n"};
  // Ten is the last count allowed, eleven the first refused. With 100,000 the client has to give
  // up early instead of reading all of them.
  for (const int interim : {10, 11, 100000}) {
    TlsServer server([&kInterim, interim](const RecordedRequest&) {
      Reply reply;
      reply.script = [&kInterim, interim](test::ReplyStream& stream) {
        for (int i = 0; i < interim; ++i) {
          // Alternates the two kinds, so ten interim answers are five of each, and both kinds
          // count towards one limit. Once the client has given up, Send fails and the loop ends.
          if (!stream.Send(kInterim[i % 2])) return;
        }
        stream.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
      };
      return reply;
    });
    std::optional<HttpClient> made;
    ASSERT_TRUE(MakeClient(Trusting(), &made));
    HttpClient& client = *made;
    const std::string url = server.base_url() + "x";
    const util::Result<HttpAnswer> answer = client.Do(Get(url));
    if (interim <= 10) {
      ASSERT_TRUE(answer.ok()) << interim << ": " << answer.error().message();
      EXPECT_EQ(answer.value().body, "{}");
      // The 103 answers carried a Link header. Its absence shows that headers of interim answers
      // are not mixed into those of the final one.
      EXPECT_EQ(FindHeader(answer.value().headers, "Link"), nullptr);
      continue;
    }
    ASSERT_FALSE(answer.ok()) << interim;
    EXPECT_EQ(answer.error().message(), "Get \"" + url + "\": more than 10 interim (1xx) answers")
        << interim;
  }
}

// The count is each exchange's own: ten interim answers to each of two
// requests on one transport keep both within the limit.
TEST(InterimAnswerTest, EachExchangeCountsItsOwnInterimAnswers) {
  TlsServer server([](const RecordedRequest&) {
    Reply reply;
    reply.script = [](test::ReplyStream& stream) {
      for (int i = 0; i < 10; ++i) {
        if (!stream.Send("HTTP/1.1 100 Continue\r\n\r\n")) return;
      }
      stream.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    };
    return reply;
  });
  // A single transport serves both requests. If its count carried over, the second request would
  // start at ten and fail on its first interim answer.
  util::Result<std::unique_ptr<HttpTransport>> transport = HttpTransport::Create(Trusting());
  ASSERT_TRUE(transport.ok()) << transport.error().message();
  for (int request = 0; request < 2; ++request) {
    const util::Result<HttpAnswer> answer =
        transport.value()->Exchange(Get(server.base_url() + "x"));
    ASSERT_TRUE(answer.ok()) << "request " << request << ": " << answer.error().message();
    EXPECT_EQ(answer.value().body, "{}");
  }
}

// OpenSSL would block reading a FIFO until someone writes to it; a trust file
// that is no regular file fails every request before a connection is made.
TEST(TrustStoreTest, TheTrustFileMustBeARegularFileOrALinkToOne) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(200, "{}"); });
  const test::TempDir dir("tuvo-trust");
  const std::string fifo = dir.path() + "/fifo";
  const std::string folder = dir.path() + "/folder";
  const std::string link_to_fifo = dir.path() + "/link-to-fifo";
  const std::string link_to_ca = dir.path() + "/link-to-ca";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(symlink(fifo.c_str(), link_to_fifo.c_str()), 0);
  ASSERT_EQ(symlink(TestCertificates::Get().ca_file.c_str(), link_to_ca.c_str()), 0);
  // The link to the FIFO shows that the check looks at what a link points to, not at the link. The
  // folder and /dev/null stand for the other kinds of file that must be refused, a directory and a
  // device.
  for (const std::string& bad : {fifo, link_to_fifo, folder, std::string("/dev/null")}) {
    TransportSettings settings = Trusting();
    settings.ca_file = bad;
    std::optional<HttpClient> made;
    // Making the client still succeeds with a bad trust file. The error belongs to the requests,
    // where it can carry the method and address.
    ASSERT_TRUE(MakeClient(settings, &made));
    HttpClient& client = *made;
    const std::string url = server.base_url() + "x";
    // A second request must fail with the same text, so the refusal does not depend on being the
    // first use of the client.
    for (int request = 0; request < 2; ++request) {
      const util::Result<HttpAnswer> answer = client.Do(Get(url));
      ASSERT_FALSE(answer.ok()) << bad;
      EXPECT_EQ(answer.error().message(),
                "Get \"" + url + "\": SSL_CERT_FILE is not a regular file: " + bad);
    }
  }
  // Must be checked before the good request below, which does connect. Until here, eight requests
  // have failed without reaching the server.
  EXPECT_EQ(server.connections(), 0);

  TransportSettings settings = Trusting();
  settings.ca_file = link_to_ca;
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(settings, &made));
  HttpClient& client = *made;
  const util::Result<HttpAnswer> answer = client.Do(Get(server.base_url() + "x"));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer.value().body, "{}");
}

// A trust file that is missing is libcurl's to report, as it always was.
TEST(TrustStoreTest, AMissingTrustFileFailsInLibcurl) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(200, "{}"); });
  TransportSettings settings = Trusting();
  // A path that does not exist must pass the check for regular files, so that the error is the one
  // libcurl gives for a certificate file it cannot load.
  settings.ca_file = "/nonexistent/ca.pem";
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(settings, &made));
  HttpClient& client = *made;
  const std::string url = server.base_url() + "x";
  const util::Result<HttpAnswer> answer = client.Do(Get(url));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(),
            "Get \"" + url + "\": error setting certificate file: /nonexistent/ca.pem");
}

// Covers what happens when a phase of an exchange takes too long. The expected texts name the
// limit that ran out, and the delivery tells whether the request could have left by then.
class PhaseLimitTest : public ::testing::Test {
 protected:
  // One second keeps the tests quick and is where the "1s" in the expected messages comes from, so
  // the two must be changed together.
  static TransportSettings Short() {
    TransportSettings settings = Trusting();
    settings.limits = {milliseconds(1000), milliseconds(1000), milliseconds(1000)};
    return settings;
  }
};

TEST_F(PhaseLimitTest, ATlsHandshakeWithoutAnswerFails) {
  // With these options the server takes the connection but leaves the handshake unanswered. The
  // TCP connection is therefore up, and only the TLS limit can end the wait.
  TlsServer server([](const RecordedRequest&) { return Reply::With(200); },
                   test::ServerOptions{"127.0.0.1", false, true});
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(Short(), &made));
  HttpClient& client = *made;
  const util::Result<HttpAnswer> answer = client.Do(Get(server.base_url()));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(),
            "Get \"" + server.base_url() + "\": TLS handshake timeout after 1s");
  // The request is written only after the handshake, so a timeout in it proves that nothing was
  // sent.
  EXPECT_EQ(DeliveryOf(answer), Delivery::kNotSent);
}

TEST_F(PhaseLimitTest, AConnectionThatIsNeverAcceptedFails) {
  // A listener whose accept queue is full drops further connection attempts.
  int port = 0;
  const int listener = test::ListenOn("127.0.0.1", 0, &port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  std::vector<int> fillers;
  // Nothing accepts from this listener, so these connections fill its queue. The sockets are
  // non-blocking because a connect that finds the queue full would otherwise hang the test, and
  // the result is ignored since a connection still in progress is expected.
  for (int i = 0; i < 4; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(Short(), &made));
  HttpClient& client = *made;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  const util::Result<HttpAnswer> answer = client.Do(Get(url));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(), "Get \"" + url + "\": connection not set up within 1s");
  EXPECT_EQ(DeliveryOf(answer), Delivery::kNotSent);
  // The fillers are closed only after the client has failed. Closing them earlier could change the
  // state of the queue while the client is still trying to connect.
  for (const int fd : fillers) close(fd);
  close(listener);
}

TEST_F(PhaseLimitTest, AnAnswerThatStallsFails) {
  TlsServer server([](const RecordedRequest&) { return EndingAs(Reply::Ending::kStall); });
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(Short(), &made));
  HttpClient& client = *made;
  const util::Result<HttpAnswer> answer = client.Do(Post(server.base_url() + "c", "{}"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(),
            "Post \"" + server.base_url() + "c\": no data sent or received for 1s");
  // The server did receive this POST, as the count below confirms. The client cannot know that, so
  // it may only say that the request may have arrived.
  EXPECT_EQ(DeliveryOf(answer), Delivery::kMayHaveArrived);
  EXPECT_EQ(server.requests().size(), 1u);
}

// A reply that sends head at once and then the bytes of drip one by one, each
// after a pause of pause; the server closes the connection at the end.
Reply Dripping(std::string head, std::string drip, milliseconds pause) {
  Reply reply;
  reply.script = [head = std::move(head), drip = std::move(drip),
                  pause](test::ReplyStream& stream) {
    if (!stream.Send(head)) return;
    for (const char byte : drip) {
      // Pauses before the byte, so the first byte of drip also comes late. A false from Pause or
      // Send ends the reply at once, without sitting through the remaining pauses.
      if (!stream.Pause(pause) || !stream.Send(std::string_view(&byte, 1))) return;
    }
  };
  return reply;
}

// Every byte comes well within the stall limit, but the whole exchange takes
// longer than the total limit of 3 s.
TEST_F(PhaseLimitTest, AnAnswerThatDripsFailsAtTheTotalLimitEvenOnceItsHeadArrived) {
  TransportSettings settings = Trusting();
  // The stall limit must be longer than the pauses of 2 s and the total limit shorter than the
  // whole reply. Otherwise the stall limit would fire first, or the answer would complete.
  settings.limits.stall = milliseconds(5000);
  settings.limits.total = milliseconds(3000);
  struct Case {
    const char* dripped;
    std::string head;
    std::string drip;
  };
  // Bytes come at 2, 4, 6 and 8 s. In the first case the head's empty line is complete only at 4
  // s, so the limit at 3 s falls inside the head. In the second the head arrives at once, and the
  // limit falls inside the body after its first byte.
  const Case cases[] = {
      {"head", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "\r\n{}"},
      {"body", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", "{  }"},
  };
  for (const Case& c : cases) {
    TlsServer server(
        [&c](const RecordedRequest&) { return Dripping(c.head, c.drip, milliseconds(2000)); });
    std::optional<HttpClient> made;
    ASSERT_TRUE(MakeClient(settings, &made));
    HttpClient& client = *made;
    const std::string url = server.base_url() + "x";
    const auto start = std::chrono::steady_clock::now();
    const util::Result<HttpAnswer> answer = client.Do(Get(url));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(answer.ok()) << c.dripped;
    EXPECT_EQ(answer.error().message(), "Get \"" + url + "\": no answer within 3s") << c.dripped;
    EXPECT_GE(elapsed, milliseconds(3000)) << c.dripped;
    // The upper bound shows that the limit itself ended the exchange. Waiting for the end of the
    // reply would take about 8 s.
    EXPECT_LT(elapsed, milliseconds(5000)) << c.dripped;
  }
}

// Each request of the chain takes 2 s, the chain 4 s: more than the total limit
// of 3 s, which holds for one request.
TEST_F(PhaseLimitTest, EachRequestOfARedirectChainHasTheWholeTotalLimit) {
  TransportSettings settings = Trusting();
  settings.limits.total = milliseconds(3000);
  TlsServer server([](const RecordedRequest& request) {
    if (request.target == "/first") {
      // The two bytes held back are the empty line that ends the redirect's head, each after 1 s,
      // so the client cannot act on Location before 2 s have passed. The second reply delays its
      // two body bytes in the same way.
      return Dripping("HTTP/1.1 302 Found\r\nLocation: /second\r\nConnection: close\r\n", "\r\n",
                      milliseconds(1000));
    }
    return Dripping("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "{}", milliseconds(1000));
  });
  std::optional<HttpClient> made;
  ASSERT_TRUE(MakeClient(settings, &made));
  HttpClient& client = *made;
  const auto start = std::chrono::steady_clock::now();
  const util::Result<HttpAnswer> answer = client.Do(Get(server.base_url() + "first"));
  // Confirms that the chain really outlasted the limit of a single request. Without this, a
  // success could merely mean that the replies came too fast to test it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(3000));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer.value().body, "{}");
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace tuvo::clients::http
