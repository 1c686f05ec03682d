// The living comment end to end, against a comment store served over HTTPS
// on loopback: update mode (TUVO_EVAL_COMMENT_MODE=update) keeps one comment
// per pull request and key up to date in place, finds it through the list's
// pages, tells the token's own comments by its identity, and leaves one
// comment when runs race; create mode pays no heed to the marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/log_messages.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::FakeGithub;
using test::FakeGithubOptions;
using test::kCommentCreated;
using test::kCommentUnchanged;
using test::kCommentUpdated;
using test::kExecuting;
using test::kIdentityNotLearned;
using test::kStoppedLooking;
using test::RecordedRequest;
using test::ServerOptions;
using test::StoredComment;
using test::TlsServer;

// Ends in a newline and carries no marker. Create mode must store it as it stands, while update
// mode must store kMarker, a newline and then this text unchanged.
const std::string kSummary = "<h2>Eval results</h2>\n<p>score 0.93</p>\n";

// The path that PATCH and DELETE requests for one comment use: 1001 gives
// "/repos/octo-org/evals/issues/comments/1001". It holds no API prefix, so a test with one has to
// put it in front.
std::string CommentTarget(std::int64_t id) {
  return "/repos/octo-org/evals/issues/comments/" + std::to_string(id);
}

// The stored comment is one that update mode would take over: the token's own, visible, with the
// marker as its first line. The run gets Env() instead of UpdateEnv(), so it must post without
// listing comments or asking for an identity.
TEST(LivingCommentTest, CreateModeIgnoresMarkers) {
  Service service;
  service.github.Add(Comment(kMarker + "\nold"));
  const Outcome outcome = RunWithSummary(service.Env(), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "POST " + kCommentsTarget}));
  // The store numbers comments from 1001 in the order they arrive, so the seeded one is 1001 and
  // the posted one 1002. The new body is the bare summary, with no marker line in front.
  EXPECT_EQ(Bodies(service.github), (std::vector<std::pair<std::int64_t, std::string>>{
                                        {1001, kMarker + "\nold"}, {1002, kSummary}}));
}

// Three runs share one store, and each depends on what the one before left there: the first
// creates 1001, the second changes its body, the third finds that body already in place. The order
// of the blocks therefore matters.
TEST(LivingCommentTest, CreatesOneCommentThenKeepsItUpToDate) {
  Service service;
  const std::vector<std::string> env = service.UpdateEnv();

  // No comment yet: created with the marker line, then looked for once more.
  Outcome outcome = RunWithSummary(env, "<p>first</p>\n");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kCommentCreated}));
  EXPECT_EQ(LogValue(outcome.out, kCommentCreated, "url"), kCommentUrl + "1001");
  // The first list shows no marked comment, so there is no owner to check and no identity request.
  // The list after the POST is the look for an older comment that a racing run may have created.
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget,
                                      "POST " + kCommentsTarget, "GET " + kListTarget}));
  EXPECT_EQ(
      Bodies(service.github),
      (std::vector<std::pair<std::int64_t, std::string>>{{1001, kMarker + "\n<p>first</p>\n"}}));

  // A second run updates that comment in place, over the same connection.
  const std::size_t before = service.server.requests().size();
  outcome = RunWithSummary(env, "<p>second</p>\n");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kCommentUpdated}));
  EXPECT_EQ(LogValue(outcome.out, kCommentUpdated, "url"), kCommentUrl + "1001");
  // Now the list holds a marked comment, so the run has to learn who it is before it may write:
  // the identity query must come between the list and the PATCH.
  EXPECT_EQ(service.Requests(before),
            (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql",
                                      "PATCH " + CommentTarget(1001)}));
  // The server records requests across runs. Dropping the first run's four leaves this run's at 0
  // to 3: the pull request, the list, the identity query and the PATCH.
  std::vector<RecordedRequest> requests = service.server.requests();
  requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
  // Must stop the test on a mismatch, because the checks below index up to requests[3].
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].body, R"({"query":"{ viewer { login databaseId } }"})");
  // The marker's newline and the summary's own are escaped inside the JSON string, while the last
  // newline stands outside it, after the closing brace.
  EXPECT_EQ(requests[3].body, "{\"body\":\"" + kMarker + "\\n<p>second</p>\\n\"}\n");
  // The PATCH must carry the same headers as the POST that created the comment. That POST is entry
  // 2 of the whole recording, after the first run's pull request and list, which is why the full
  // list is indexed here and not the shortened one.
  for (const char* header : {"Accept", "Content-Type", "Authorization", "User-Agent"}) {
    ASSERT_NE(requests[3].Header(header), nullptr) << header;
    EXPECT_EQ(*requests[3].Header(header), *service.server.requests()[2].Header(header)) << header;
  }
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.connection, requests[0].connection) << request.target;
  }
  EXPECT_EQ(
      Bodies(service.github),
      (std::vector<std::pair<std::int64_t, std::string>>{{1001, kMarker + "\n<p>second</p>\n"}}));

  // The same body again: nothing is written.
  const std::size_t second = service.server.requests().size();
  outcome = RunWithSummary(env, "<p>second</p>\n");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kCommentUnchanged}));
  EXPECT_EQ(LogValue(outcome.out, kCommentUnchanged, "url"), kCommentUrl + "1001");
  // Ownership is still checked before the bodies are compared as a reason to stop, so the identity
  // query stays and only the PATCH is gone.
  EXPECT_EQ(
      service.Requests(second),
      (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql"}));
}

// Each case fills a new store, makes one update-mode run and compares every stored body, so a
// write to a wrong comment shows up as well as a missing one.
TEST(LivingCommentTest, OnlyTheTokensOwnOpenCommentOfTheKeyIsUpdated) {
  struct Case {
    const char* name;
    // Added in this order, so the entries get the ids 1001, 1002 and so on; the ids in updated
    // count on that.
    std::vector<StoredComment> existing;
    std::optional<std::int64_t> updated;  // none: a new comment is created
  };
  const std::string old_body = kMarker + "\nold";
  // The token is tuvo-bot with id 4242, which is also what Comment() gives when no author is
  // named. The first six cases each fail a condition: author, numeric id, visibility, key, or the
  // marker being exactly the first line. The last two succeed: of two matches the older is taken
  // and the other left alone, and a marker line ending in \r\n still counts.
  const Case cases[] = {
      {"another author's marked comment", {Comment(old_body, "someone", 7)}, std::nullopt},
      {"the same login with another id", {Comment(old_body, "tuvo-bot", 7)}, std::nullopt},
      {"a minimized own comment", {Comment(old_body, "tuvo-bot", 4242, true)}, std::nullopt},
      {"another key", {Comment("<!-- tuvo-eval:comment key=other -->\nold")}, std::nullopt},
      {"the marker below the first line", {Comment("note\n" + old_body)}, std::nullopt},
      {"the marker inside the first line", {Comment(" " + old_body)}, std::nullopt},
      {"two own comments", {Comment(old_body), Comment(old_body)}, 1001},
      {"an own comment after others",
       {Comment(old_body, "someone", 7), Comment(old_body, "tuvo-bot", 4242, true),
        Comment(kMarker + "\r\nedited in a browser")},
       1003},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Service service;
    for (const StoredComment& comment : test.existing) service.github.Add(comment);
    const Outcome outcome = RunWithSummary(service.UpdateEnv(), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    const std::string body = kMarker + "\n" + kSummary;
    // Built by walking the seeded comments with the ids the store gave them. In the last case 1001
    // and 1002 keep their bodies and 1003 gets the new one.
    std::vector<std::pair<std::int64_t, std::string>> expected;
    std::int64_t id = 1001;
    for (const StoredComment& comment : test.existing) {
      // Comparing an id with an empty optional gives false, so in the cases that create a comment
      // every seeded body is expected unchanged.
      expected.emplace_back(id, id == test.updated ? body : comment.body);
      ++id;
    }
    // After the loop id is one past the last seeded comment, which is the id the store gives the
    // new one: 1002 when one was seeded.
    if (!test.updated) expected.emplace_back(id, body);
    EXPECT_EQ(Bodies(service.github), expected);
    EXPECT_EQ(LogMessages(outcome.out).back(), test.updated ? kCommentUpdated : kCommentCreated);
  }
}

// Pages hold 100 comments, so 250 of chat and the marked one fill two pages and put 51 on the
// third. The marked comment is the 251st, hence id 1251.
TEST(LivingCommentTest, FollowsTheNextPagesToTheComment) {
  Service service;
  for (int i = 0; i < 250; ++i) service.github.Add(Comment("<p>chat</p>", "someone", 7));
  service.github.Add(Comment(kMarker + "\nold"));
  const Outcome outcome = RunWithSummary(service.UpdateEnv(), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  // The identity query comes only once page 3 has shown a marked comment; the pages of plain chat
  // give no cause to ask.
  EXPECT_EQ(
      service.Requests(),
      (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget,
                                "GET " + kListTarget + "&page=2", "GET " + kListTarget + "&page=3",
                                "POST /graphql", "PATCH " + CommentTarget(1251)}));
  EXPECT_EQ(service.github.comments().back().body, kMarker + "\n" + kSummary);
}

// The store's link to the next page is made to name another origin. The run must treat the list as
// ended there, and still succeed by creating a comment.
TEST(LivingCommentTest, NeverFollowsANextPageToAnotherOrigin) {
  TlsServer elsewhere([](const RecordedRequest&) { return test::Reply::With(200, "[]"); },
                      ServerOptions{"127.0.0.2"});
  // Has a port of its own and answers with an empty list, so a run that followed the link to the
  // second origin would leave a request recorded here.
  TlsServer other_port([](const RecordedRequest&) { return test::Reply::With(200, "[]"); });
  // The store learns the server's own port only once the server listens.
  std::unique_ptr<FakeGithub> github;
  // The handler looks github up at each request, so one server can serve a new store in every
  // round. It must be set before the first run, as it starts out null. Being declared before the
  // server, it also outlives it.
  TlsServer server(
      [&github](const RecordedRequest& request) { return github->handler()(request); });
  const std::string port = std::to_string(server.port());
  // Each origin differs from the server's in one part only: the address, the port, then the
  // scheme. Matching on the host alone would let the second and third through.
  const std::string origins[] = {"https://127.0.0.2:" + port,
                                 "https://127.0.0.1:" + std::to_string(other_port.port()),
                                 "http://127.0.0.1:" + port};
  for (const std::string& origin : origins) {
    SCOPED_TRACE(origin);
    FakeGithubOptions options;
    options.next_origin = origin;
    // next_origin is given when the store is built, so each origin needs a new one. The swap
    // happens between runs, when the run before has already ended.
    github = std::make_unique<FakeGithub>(options);
    // Exactly one full page, which makes the token's own comment the first on page 2.
    for (int i = 0; i < 100; ++i) github->Add(Comment("<p>chat</p>", "someone", 7));
    github->Add(Comment(kMarker + "\nold"));
    // The server lives through all rounds and keeps recording, so this marks where the present
    // round's requests begin.
    const std::size_t before = server.requests().size();
    const Outcome outcome = RunWithSummary(
        With(PullRequestEnv(server.base_url()), "TUVO_EVAL_COMMENT_MODE", "update"), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    // The own comment on page 2 stays unseen: the list ends where it would leave.
    std::vector<std::string> requests;
    for (const RecordedRequest& request : server.requests()) {
      requests.push_back(request.method + " " + request.target);
    }
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    // Page 1 has no marked comment, so no identity is asked for. The list after the POST ends at
    // page 1 too, so the older comment is not found then either and both stay.
    EXPECT_EQ(requests,
              (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget,
                                        "POST " + kCommentsTarget, "GET " + kListTarget}));
    EXPECT_EQ(LogMessages(outcome.out).back(), kCommentCreated);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(other_port.requests().empty());
}

// With vanish_on_patch the comment is gone by the time the PATCH reaches it. The run must fall
// back to creating one, and then look for older comments as after any other creation.
TEST(LivingCommentTest, AnUpdateOfACommentDeletedMeanwhileBecomesOnePost) {
  FakeGithubOptions options;
  options.vanish_on_patch = true;
  Service service(options);
  service.github.Add(Comment(kMarker + "\nold"));
  const Outcome outcome = RunWithSummary(service.UpdateEnv(), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql",
                                      "PATCH " + CommentTarget(1001), "POST " + kCommentsTarget,
                                      "GET " + kListTarget}));
  // The new comment gets 1002, as the id of the deleted one is not used again.
  EXPECT_EQ(Bodies(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{{1002, kMarker + "\n" + kSummary}}));
  EXPECT_EQ(LogValue(outcome.out, kCommentCreated, "url"), kCommentUrl + "1002");
}

// The run can learn its identity from the author setting, the GraphQL viewer or GET /user. Each
// case switches the two endpoints on or off in the store and checks exactly which were asked, and
// in what order.
TEST(LivingCommentTest, LearnsWhoseCommentsToUpdate) {
  struct Case {
    // The empty initializers let a case leave members out: the first two name no identity_requests
    // and so expect none.
    const char* name{};
    std::optional<std::string> author{};  // TUVO_EVAL_COMMENT_AUTHOR
    bool graphql{};
    bool user_endpoint{};
    std::vector<std::string> identity_requests{};  // between the list and the write
    bool updated{};
  };
  // In the first case both endpoints are off, so the setting alone must do. In the second both are
  // on, yet neither may be asked, as the setting takes precedence even when it names another
  // login. The last shows that GET /user is tried only after the GraphQL query.
  const Case cases[] = {
      {.name = "the author setting",
       .author = "tuvo-bot",
       .graphql = false,
       .user_endpoint = false,
       .updated = true},
      {.name = "an author setting naming another login",
       .author = "someone",
       .graphql = true,
       .user_endpoint = true,
       .updated = false},
      {.name = "the GraphQL viewer",
       .author = std::nullopt,
       .graphql = true,
       .user_endpoint = false,
       .identity_requests = {"POST /graphql"},
       .updated = true},
      {.name = "GET user",
       .author = std::nullopt,
       .graphql = false,
       .user_endpoint = true,
       .identity_requests = {"POST /graphql", "GET /user"},
       .updated = true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeGithubOptions options;
    options.graphql = test.graphql;
    options.user_endpoint = test.user_endpoint;
    Service service(options);
    service.github.Add(Comment(kMarker + "\nold"));
    // The variable is left out altogether when a case has no author, so that the run has to ask
    // the service.
    std::vector<std::pair<std::string, std::string>> settings;
    if (test.author) settings.emplace_back("TUVO_EVAL_COMMENT_AUTHOR", *test.author);
    const Outcome outcome = RunWithSummary(service.UpdateEnv(settings), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> expected = {"GET " + kPullTarget, "GET " + kListTarget};
    expected.insert(expected.end(), test.identity_requests.begin(), test.identity_requests.end());
    // With a login that matches nobody, 1001 is at first not recognised and 1002 is created. The
    // PATCH must come before the DELETE, so that the older comment holds the summary before the
    // new one goes.
    if (test.updated) {
      expected.push_back("PATCH " + CommentTarget(1001));
    } else {
      // Created, then the created comment's author finds its own older one.
      expected.insert(expected.end(),
                      {"POST " + kCommentsTarget, "GET " + kListTarget,
                       "PATCH " + CommentTarget(1001), "DELETE " + CommentTarget(1002)});
    }
    EXPECT_EQ(service.Requests(), expected);
    // Both ways end the same: 1001 alone is left, with the new body.
    EXPECT_EQ(
        Bodies(service.github),
        (std::vector<std::pair<std::int64_t, std::string>>{{1001, kMarker + "\n" + kSummary}}));
  }
}

// A marked comment by someone else must not be touched when the run cannot tell whose it is. The
// list after the POST does not change that: the created comment's author is not the planted one's,
// so both stay.
TEST(LivingCommentTest, WithoutAnIdentityCreatesANewComment) {
  FakeGithubOptions options;
  options.graphql = false;
  options.user_endpoint = false;
  Service service(options);
  service.github.Add(Comment(kMarker + "\nplanted", "someone", 7));
  const Outcome outcome = RunWithSummary(service.UpdateEnv(), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out),
            (std::vector<std::string>{kExecuting, kIdentityNotLearned, kCommentCreated}));
  // The error logged is that of GET /user, the last source tried, not of the GraphQL query before
  // it. The base URL ends in a slash, so "user" follows it directly.
  EXPECT_EQ(
      LogValue(outcome.out, kIdentityNotLearned, "error"),
      "GET " + service.server.base_url() + "user: 403 Resource not accessible by integration []");
  EXPECT_EQ(service.Requests(), (std::vector<std::string>{
                                    "GET " + kPullTarget, "GET " + kListTarget, "POST /graphql",
                                    "GET /user", "POST " + kCommentsTarget, "GET " + kListTarget}));
  EXPECT_EQ(Bodies(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{{1001, kMarker + "\nplanted"},
                                                               {1002, kMarker + "\n" + kSummary}}));
}

TEST(LivingCommentTest, ACreatedCommentGivesWayToAnOlderOwnOne) {
  // Without an identity the run creates a comment; its author then owns the
  // older comment, which is kept, so the new one goes again.
  FakeGithubOptions options;
  // With both sources off, the older comment cannot be recognised before the POST; only the list
  // after it can bring the two together.
  options.graphql = false;
  options.user_endpoint = false;
  const std::string body = kMarker + "\n" + kSummary;
  // The older comment is seeded once with another body and once with just the body this run will
  // send, for which no PATCH is needed.
  for (const std::string& older : {kMarker + "\nold", body}) {
    SCOPED_TRACE(older);
    Service service(options);
    service.github.Add(Comment(older));
    const Outcome outcome = RunWithSummary(service.UpdateEnv(), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> expected = {"GET " + kPullTarget,      "GET " + kListTarget,
                                         "POST /graphql",           "GET /user",
                                         "POST " + kCommentsTarget, "GET " + kListTarget};
    // When the older comment already holds the body the PATCH is skipped, but the DELETE of the
    // new one follows all the same.
    if (older != body) expected.push_back("PATCH " + CommentTarget(1001));
    expected.push_back("DELETE " + CommentTarget(1002));
    EXPECT_EQ(service.Requests(), expected);
    EXPECT_EQ(Bodies(service.github),
              (std::vector<std::pair<std::int64_t, std::string>>{{1001, body}}));
    // The result is reported as an update of 1001 even where no PATCH was sent, since the comment
    // this run created no longer exists and its address would lead nowhere.
    EXPECT_EQ(LogMessages(outcome.out).back(), kCommentUpdated);
    EXPECT_EQ(LogValue(outcome.out, kCommentUpdated, "url"), kCommentUrl + "1001");
  }
}

TEST(LivingCommentTest, ACreatedCommentStaysWhenTheOlderOneWentMeanwhile) {
  // The older comment is deleted before it can take the body: the one just
  // created is kept, so the pull request is never left without the summary.
  FakeGithubOptions options;
  options.graphql = false;
  options.user_endpoint = false;
  options.vanish_on_patch = true;
  Service service(options);
  service.github.Add(Comment(kMarker + "\nold"));
  const Outcome outcome = RunWithSummary(service.UpdateEnv(), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  // The list ends with the PATCH that found 1001 gone. No DELETE may follow it, as 1002 is then
  // the only comment with the summary.
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget, "POST /graphql",
                                      "GET /user", "POST " + kCommentsTarget, "GET " + kListTarget,
                                      "PATCH " + CommentTarget(1001)}));
  EXPECT_EQ(Bodies(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{{1002, kMarker + "\n" + kSummary}}));
  // The earlier test's outcome is turned round: the created comment survives, so the log must name
  // it and not the older one.
  EXPECT_EQ(LogMessages(outcome.out).back(), kCommentCreated);
  EXPECT_EQ(LogValue(outcome.out, kCommentCreated, "url"), kCommentUrl + "1002");
}

// The search ends after 30 pages of 100. The token's own comment is the 3001st, the first on page
// 31, so it lies just past the limit.
TEST(LivingCommentTest, StopsLookingAfter3000Comments) {
  Service service;
  for (int i = 0; i < 3000; ++i) service.github.Add(Comment("<p>chat</p>", "someone", 7));
  service.github.Add(Comment(kMarker + "\nold"));
  const Outcome outcome = RunWithSummary(service.UpdateEnv(), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  const std::vector<std::string> messages = LogMessages(outcome.out);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kStoppedLooking),
            2);  // the search, then the one after creating
  const std::vector<std::string> requests = service.Requests();
  // Both searches must read page 30 and stop before page 31, which pins the limit from either
  // side.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET " + kListTarget + "&page=30"), 2);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET " + kListTarget + "&page=31"), 0);
  EXPECT_EQ(service.github.comments().back().body, kMarker + "\n" + kSummary);
  // 3000 of chat, the own comment that neither search reached, and the new one. Had the old one
  // been found, a single own comment would be left and the count would be 3001.
  EXPECT_EQ(service.github.comments().size(), 3002u);
}

// The REST API lies below /api/v3 here, but GraphQL is at /api/graphql: the version part has to be
// dropped from the base and not merely extended.
TEST(LivingCommentTest, AnEnterpriseBaseAsksGraphqlBesideTheRestApi) {
  FakeGithubOptions options;
  options.prefix = "/api/v3";
  Service service(options);
  service.github.Add(Comment(kMarker + "\nold"));
  // The base URL already ends in a slash, so the path is added without one in front.
  const std::vector<std::string> env =
      With(service.UpdateEnv(), "GITHUB_API_URL", service.server.base_url() + "api/v3");
  const Outcome outcome = RunWithSummary(env, kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET /api/v3" + kPullTarget, "GET /api/v3" + kListTarget,
                                      "POST /api/graphql", "PATCH /api/v3" + CommentTarget(1001)}));
}

// Each run creates or updates, then looks again and gives way to an older comment. Whatever the
// timing, that must leave one comment and no run may fail, even if another run removed or changed
// the comment it was working on.
TEST(LivingCommentTest, ConcurrentRunsLeaveOneComment) {
  FakeGithubOptions options;
  // Every run lists before any has posted.
  options.list_delay = std::chrono::milliseconds(300);
  Service service(options);
  constexpr int kRuns = 8;
  std::vector<std::string> summaries;
  // Every run has a summary of its own, so the body that is left can be traced to one of them.
  for (int i = 0; i < kRuns; ++i) summaries.push_back("<p>run " + std::to_string(i) + "</p>\n");
  for (const Outcome& outcome : RunAtOnce(service.UpdateEnv(), summaries)) {
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
  }
  const std::vector<StoredComment> left = service.github.comments();
  // Must stop the test on a mismatch, because left[0] is read below.
  ASSERT_EQ(left.size(), 1u);
  std::vector<std::string> bodies;
  // Which run writes last is not fixed, so any run's body will do, but it must be one of them
  // whole, with the marker line in front.
  for (const std::string& summary : summaries) bodies.push_back(kMarker + "\n" + summary);
  EXPECT_NE(std::find(bodies.begin(), bodies.end(), left[0].body), bodies.end()) << left[0].body;
  // More than one run created a comment, so the race was real.
  const std::vector<std::string> requests = service.Requests();
  EXPECT_GT(std::count(requests.begin(), requests.end(), "POST " + kCommentsTarget), 1);
}

}  // namespace
}  // namespace tuvo::e2e
