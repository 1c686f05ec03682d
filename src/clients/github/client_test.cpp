// GithubClient against a test server: bodies that broke off, sent again only
// when repeatable, the service's clock, and the token masked in failures.
#include "clients/github/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "clients/github/api_error.h"
#include "tests/common/tls_server.h"

namespace tuvo::clients::github {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::TlsServer;

// Also serves as a path segment in the masking test, so it must stay free of characters that a URL
// would escape.
constexpr char kToken[] = "t0ken";

// Makes *client a client of the server at base_url that tries each request
// at most retries times more; the failure holds the error text, so that a
// caller's ASSERT ends only its own test.
::testing::AssertionResult MakeClient(const std::string& base_url, int retries,
                                      std::optional<GithubClient>* client) {
  GithubClientOptions options;
  options.base_url = base_url;
  options.transport.ca_file = test::TestCertificates::Get().ca_file;
  options.retry = RetryPolicy(retries, std::chrono::seconds(60));
  util::Result<GithubClient> made = GithubClient::Create(kToken, options);
  if (!made.ok()) return ::testing::AssertionFailure() << made.error().message();
  // The constructor is private, so the client is moved out of Create's result; references to it
  // hold only while the caller's optional lives.
  client->emplace(std::move(made.value()));
  return ::testing::AssertionSuccess();
}

TEST(GithubClientTest, ARepeatableRequestWhoseBodyBrokeOffBeforeItsValueEndedIsSentAgain) {
  // Declared before the server, whose handler holds a reference to it, so that it is destroyed
  // after the server.
  std::atomic<int> answered{0};
  TlsServer server([&answered](const RecordedRequest&) {
    // Ten bytes end right after {"number": and so leave the object without its value; only the
    // first request sees the old count 0.
    if (answered++ == 0) return Reply::CutBody(200, R"({"number":42,"title":"Add evals"})", 10);
    return Reply::With(200, R"({"number":42})");
  });
  std::optional<GithubClient> made;
  ASSERT_TRUE(MakeClient(server.base_url(), 1, &made));
  GithubClient& client = *made;
  const util::Result<PullRequest> pull = client.GetPullRequest("o", "r", 42);
  ASSERT_TRUE(pull.ok()) << pull.error().message();
  EXPECT_EQ(pull.value().number, 42);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(GithubClientTest, AnAnswerWhoseBodyBrokeOffAfterWhatIsReadIsTakenAsItIs) {
  TlsServer server([](const RecordedRequest& request) {
    // A DELETE hands back no object, so even the fragment {"g counts as success on the strength of
    // its 200.
    if (request.method == "DELETE") return Reply::CutBody(200, R"({"gone":true})", 3);
    // Thirteen bytes are exactly {"number":42}, so only trailing blanks are lost.
    return Reply::CutBody(200, R"({"number":42}      )", 13);
  });
  std::optional<GithubClient> made;
  // One retry is allowed so that a wrong resend would show up as a third request.
  ASSERT_TRUE(MakeClient(server.base_url(), 1, &made));
  GithubClient& client = *made;
  const util::Result<PullRequest> pull = client.GetPullRequest("o", "r", 42);
  ASSERT_TRUE(pull.ok()) << pull.error().message();
  EXPECT_EQ(pull.value().number, 42);
  const util::Status deleted = client.DeleteIssueComment("o", "r", 7);
  EXPECT_TRUE(deleted.ok()) << deleted.error().message();
  EXPECT_EQ(server.requests().size(), 2u) << "neither is sent again";
}

// The update-mode step tries such a POST again as a whole, counting on from
// the tries the failure names.
TEST(GithubClientTest, APostWhoseBodyBrokeOffIsNotSentAgainAndMayHaveArrived) {
  TlsServer server([](const RecordedRequest&) {
    return Reply::CutBody(201, R"({"id":1,"body":"<h2>Evals</h2>"})", 9);
  });
  std::optional<GithubClient> made;
  // With five retries to spare, a single recorded request proves that the POST's own nature
  // stopped it, not a used-up allowance.
  ASSERT_TRUE(MakeClient(server.base_url(), 5, &made));
  GithubClient& client = *made;
  const util::Result<IssueComment> created = client.CreateIssueComment("o", "r", 1, "x", 3);
  ASSERT_FALSE(created.ok());
  const RequestFailure* failure = created.error().detail<RequestFailure>();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->retry.when, RetryAdvice::When::kIfIdempotent);
  // Counting began at 3 and one try was made, so the failure names try 3, not 1.
  EXPECT_EQ(failure->tries, 3);
  EXPECT_EQ(failure->status, 201);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(GithubClientTest, TheServiceTimeIsTheDateOfTheLatestAnswerThatGaveOne) {
  // Answers in turn: dated, undated (a gateway's, say), dated a second later.
  std::atomic<int> answered{0};
  TlsServer server([&answered](const RecordedRequest&) {
    switch (answered++) {
      case 0:
        return Reply::With(200, R"({"number":1})", {{"Date", "Sun, 03 Jan 2027 19:19:27 GMT"}});
      case 1:
        return Reply::With(502, "<html>Bad Gateway</html>");
      default:
        return Reply::With(200, R"({"number":1})", {{"Date", "Sun, 03 Jan 2027 19:19:28 GMT"}});
    }
  });
  std::optional<GithubClient> made;
  ASSERT_TRUE(MakeClient(server.base_url(), 0, &made));
  GithubClient& client = *made;
  EXPECT_EQ(client.service_time(), std::nullopt);
  const std::chrono::sys_seconds first{std::chrono::seconds(1799003967)};
  ASSERT_TRUE(client.GetPullRequest("o", "r", 1).ok());
  EXPECT_EQ(client.service_time(), first);
  EXPECT_FALSE(client.GetPullRequest("o", "r", 1).ok());
  EXPECT_EQ(client.service_time(), first);
  ASSERT_TRUE(client.GetPullRequest("o", "r", 1).ok());
  EXPECT_EQ(client.service_time(), first + std::chrono::seconds(1));
}

// The retry's log line shows the failure's address, so it must not hold the token.
TEST(GithubClientTest, TheTokenIsMaskedInTheFailuresAddressAsInItsText) {
  TlsServer server([](const RecordedRequest&) { return Reply::With(404, R"({"message":"x"})"); });
  std::optional<GithubClient> made;
  // Puts the token into the base path, which makes every request address contain it.
  ASSERT_TRUE(MakeClient(server.base_url() + kToken + "/", 0, &made));
  GithubClient& client = *made;
  const util::Result<PullRequest> pull = client.GetPullRequest("o", "r", 42);
  ASSERT_FALSE(pull.ok());
  const std::string masked = server.base_url() + "[REDACTED]/repos/o/r/pulls/42";
  EXPECT_EQ(pull.error().message(), "GET " + masked + ": 404 x []");
  const RequestFailure* failure = pull.error().detail<RequestFailure>();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->url, masked);
}

}  // namespace
}  // namespace tuvo::clients::github
