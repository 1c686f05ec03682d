// FakeGithub through the curl tool: pages and links, comments as GitHub
// writes them, dates, each route's answer, prefixes, concurrency and faults.
#include "tests/common/fake_github.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/tls_server.h"

namespace tuvo::test {
namespace {

using nlohmann::json;

// One answer as curl received it.
struct Answer {
  int status = 0;
  // Pairs in a vector keep the order and any repeats as received; of a repeated name, Header gives
  // the first.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of header name (exact case), or "" when absent.
  std::string Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return "";
  }
  // Tells an absent header from one with an empty value, for which Header gives "" alike.
  bool Has(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return true;
    }
    return false;
  }
};

// "https://127.0.0.1:PORT", the origin addresses in answers start with.
std::string Origin(const TlsServer& server) {
  return "https://127.0.0.1:" + std::to_string(server.port());
}

// Sends method path (with query) and body, when not empty, to server with the
// curl tool; the answer has status 0 when none arrived (curl's exit_code then
// tells why).
Answer Fetch(const TlsServer& server, const std::string& method, const std::string& path,
             const std::string& body = "", int* exit_code = nullptr) {
  Invocation curl;
  curl.program = "curl";
  curl.env = {"PATH=/usr/bin:/bin"};
  // -q first: no .curlrc; an empty Expect: the whole body at once.
  curl.args = {"-q", "-sS",  "-i", "--cacert", TestCertificates::Get().ca_file,
               "-X", method, "-H", "Expect:",  Origin(server) + path};
  // An empty body sends no data at all, which the tests use for GET and DELETE. --data-binary
  // passes the text on unchanged, but curl would read a body starting with @ as a file name.
  if (!body.empty()) {
    curl.args.insert(curl.args.end(),
                     {"-H", "Content-Type: application/json", "--data-binary", body});
  }
  const Outcome outcome = RunChild(curl);
  // A caller that passes exit_code judges curl's failure itself. Without it, a nonzero exit or a
  // missing answer head fails the test right here, with curl's message or output beside it.
  if (exit_code != nullptr) {
    *exit_code = outcome.exit_code;
  } else {
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  }
  Answer answer;
  // -i makes curl print the head before the body. The first blank line ends the head, and later
  // ones belong to the body, so the search must go from the front.
  const std::size_t head_end = outcome.out.find("\r\n\r\n");
  if (head_end == std::string::npos) {
    if (exit_code == nullptr) ADD_FAILURE() << "no answer head in: " << outcome.out;
    return answer;
  }
  // Two more characters keep the line break of the last header, so the loop below finds an end for
  // each line. The body starts after both breaks, four characters on.
  const std::string head = outcome.out.substr(0, head_end + 2);
  answer.body = outcome.out.substr(head_end + 4);
  std::size_t line_end = head.find("\r\n");
  // In "HTTP/1.1 200 OK" the three characters after the first blank are 200. This takes the first
  // head for the real one, which is another reason to turn off Expect: an interim 100 answer would
  // come before it.
  answer.status = std::stoi(head.substr(head.find(' ') + 1, 3));
  // line_end starts at the end of the status line. Each round begins two characters past the
  // previous end and moves line_end on, until start reaches the end of head.
  for (std::size_t start = line_end + 2; start < head.size(); start = line_end + 2) {
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end - start);
    // Splitting at the first colon with a blank after it keeps values that hold colons whole, such
    // as the time in a Date header.
    const std::size_t colon = line.find(": ");
    answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return answer;
}

// Fetch, and checks the headers that every answer of the store carries.
Answer Send(const TlsServer& server, const std::string& method, const std::string& path,
            const std::string& body = "") {
  // Meant for answers that the store itself writes. A fault's reply does not go through
  // CommonHeaders, so the tests get those replies with Fetch instead.
  const Answer answer = Fetch(server, method, path, body);
  EXPECT_EQ(answer.Header("X-RateLimit-Limit"), "5000") << method << " " << path;
  EXPECT_EQ(answer.Header("X-RateLimit-Remaining"), "4999") << method << " " << path;
  EXPECT_EQ(answer.Header("X-RateLimit-Reset"), "4102444800") << method << " " << path;
  EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8")
      << method << " " << path;
  return answer;
}

// The ids of the JSON array of comments text.
std::vector<std::int64_t> Ids(const std::string& text) {
  std::vector<std::int64_t> ids;
  // at throws when a comment has no id, so a malformed answer ends the test instead of passing for
  // some other id. The order of the array is kept, as the callers check it too.
  for (const json& comment : json::parse(text)) ids.push_back(comment.at("id").get<std::int64_t>());
  return ids;
}

// count consecutive ids from first.
std::vector<std::int64_t> IdRange(std::int64_t first, std::int64_t count) {
  // A count of 0 gives an empty list, which is what a page past the end is compared with.
  std::vector<std::int64_t> ids;
  for (std::int64_t i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

// Compared as text, so the order of the members counts; the fake writes them in the order NotFound
// lists them.
const std::string kNotFound =
    R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest"})";
const std::string kComments = "/repos/octo-org/evals/issues/42/comments";

TEST(FakeGithubTest, ListsPagesInIdOrderWithGithubsLinkHeader) {
  FakeGithub github;
  // The ids run from 1001 to 1101. One comment more than the largest page means that even a page
  // size cut to 100 leaves a second page, holding 1101 alone.
  for (int i = 0; i < 101; ++i) github.Add({.body = "comment " + std::to_string(i)});
  TlsServer server(github.handler());
  // The Link value for pages of per_page, given as (page, rel) in order.
  const auto link = [&](int per_page, std::vector<std::pair<int, std::string>> pages) {
    // The expected value is put together from the pairs in the order given, so the cases check the
    // order of the links as well as their addresses.
    std::string value;
    for (const auto& [page, rel] : pages) {
      if (!value.empty()) value += ", ";
      value += "<" + Origin(server) + kComments + "?per_page=" + std::to_string(per_page) +
               "&page=" + std::to_string(page) + ">; rel=\"" + rel + "\"";
    }
    return value;
  };
  // At 30 a page, 101 comments fill 4 pages; at 40 they fill 3, with 101 - 80 = 21 on the last.
  // Sizes of 101, 200 and 500 are cut to 100, and the links say 100 too. Page 4 at 40 is past the
  // end: it is empty but still links back to page 3 and page 1.
  const struct {
    std::string query;
    std::int64_t first_id;
    std::int64_t count;
    std::string link;  // "" when the answer has none
  } cases[] = {
      {"", 1001, 30, link(30, {{2, "next"}, {4, "last"}})},
      {"?per_page=40", 1001, 40, link(40, {{2, "next"}, {3, "last"}})},
      {"?page=2&per_page=40", 1041, 40,
       link(40, {{1, "prev"}, {3, "next"}, {3, "last"}, {1, "first"}})},
      {"?per_page=40&page=3", 1081, 21, link(40, {{2, "prev"}, {1, "first"}})},
      {"?per_page=40&page=4", 0, 0, link(40, {{3, "prev"}, {1, "first"}})},
      {"?per_page=500", 1001, 100, link(100, {{2, "next"}, {2, "last"}})},
      {"?per_page=101&page=1", 1001, 100, link(100, {{2, "next"}, {2, "last"}})},
      {"?per_page=200&page=2", 1101, 1, link(100, {{1, "prev"}, {1, "first"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer answer = Send(server, "GET", kComments + c.query);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(Ids(answer.body), IdRange(c.first_id, c.count));
    // Checked apart from the value, since Header returns "" both for no Link and for an empty one.
    EXPECT_EQ(answer.Has("Link"), !c.link.empty());
    EXPECT_EQ(answer.Header("Link"), c.link);
  }

  // With nothing stored, page 1 is also the last page, so the header must be left out rather than
  // sent empty.
  FakeGithub empty;
  TlsServer empty_server(empty.handler());
  const Answer answer = Send(empty_server, "GET", kComments + "?per_page=100");
  EXPECT_EQ(answer.body, "[]");
  EXPECT_FALSE(answer.Has("Link"));
}

TEST(FakeGithubTest, WritesCommentsAsGithubDoesWithTheBodyByteForByte) {
  FakeGithub github;
  // The body mixes what JSON must escape (quotes, a line break, a tab, a backslash) with
  // characters of two and four UTF-8 bytes, which must come through unescaped.
  github.Add({.body = "<b>\"é\"</b>\n\U0001F600\t\\",
              .login = "someone",
              .user_id = 7,
              .minimized = true});
  github.Add({.body = "plain"});
  TlsServer server(github.handler());
  const std::string origin = Origin(server);
  const Answer answer = Send(server, "GET", kComments + "?per_page=100");
  // The text is compared, not the parsed JSON, because parsing would hide the order of members,
  // the spacing and the way characters are escaped. url follows the server's origin while html_url
  // does not, and the second comment, not being minimized, has no such member.
  EXPECT_EQ(answer.body,
            R"([{"id":1001,"node_id":"IC_kwDO1001","url":")" + origin +
                R"(/repos/octo-org/evals/issues/comments/1001",)"
                R"("html_url":"https://github.com/octo-org/evals/pull/42#issuecomment-1001",)"
                "\"body\":\"<b>\\\"\xC3\xA9\\\"</b>\\n\xF0\x9F\x98\x80\\t\\\\\","
                R"("user":{"login":"someone","id":7,"type":"Bot"},)"
                R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z",)"
                R"("author_association":"NONE","minimized":{"reason":"OUTDATED"}},)"
                R"({"id":1002,"node_id":"IC_kwDO1002","url":")" +
                origin +
                R"(/repos/octo-org/evals/issues/comments/1002",)"
                R"("html_url":"https://github.com/octo-org/evals/pull/42#issuecomment-1002",)"
                R"("body":"plain","user":{"login":"tuvo-bot","id":4242,"type":"Bot"},)"
                R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z",)"
                R"("author_association":"NONE"}])");

  // options.pulls is empty here, so the answer is the short form with three members and no head or
  // base.
  const Answer pull = Send(server, "GET", "/repos/octo-org/evals/pulls/42");
  EXPECT_EQ(pull.status, 200);
  EXPECT_EQ(pull.body, R"({"number":42,"title":"Add evals","state":"open"})");
}

// The texts that strftime writes with format, in UTC, for each second from first to last.
std::vector<std::string> EachSecond(std::chrono::sys_seconds first, std::chrono::sys_seconds last,
                                    const char* format) {
  std::vector<std::string> texts;
  // Both ends are included, so a first and last within the same second give one text.
  for (std::chrono::sys_seconds at = first; at <= last; at += std::chrono::seconds(1)) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    // strftime is itself an argument, so it has filled the buffer by the time the string is built
    // from the pointer and the length.
    texts.emplace_back(text, std::strftime(text, sizeof text, format, &parts));
  }
  return texts;
}

TEST(FakeGithubTest, AnswersAreDatedAndAPostedCommentCreatedByTheServicesClock) {
  // The second offset puts the service's clock an hour behind, so a date taken from the machine's
  // clock by mistake would fall outside the expected range.
  for (const std::chrono::seconds offset : {std::chrono::seconds(0), std::chrono::seconds(-3600)}) {
    SCOPED_TRACE(offset.count());
    FakeGithubOptions options;
    options.clock_offset = offset;
    FakeGithub github(options);
    TlsServer server(github.handler());
    const std::chrono::sys_seconds before = github.Now();
    const auto machine = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The two clocks are read one after the other, and a second may turn over in between, so a
    // difference of one second is allowed.
    EXPECT_LE(std::chrono::abs(before - offset - machine), std::chrono::seconds(1));
    const Answer created = Send(server, "POST", kComments, R"({"body":"now"})");
    const std::chrono::sys_seconds after = github.Now();
    EXPECT_EQ(created.status, 201);
    // The fake reads its clock once for created_at and again for the Date header, so the two may
    // differ by a second. Each is therefore looked up among all seconds from before to after, not
    // compared with the other.
    const std::vector<std::string> dates = EachSecond(before, after, "%a, %d %b %Y %H:%M:%S GMT");
    EXPECT_NE(std::find(dates.begin(), dates.end(), created.Header("Date")), dates.end())
        << created.Header("Date");
    const std::vector<std::string> stamps = EachSecond(before, after, "%Y-%m-%dT%H:%M:%SZ");
    const json comment = json::parse(created.body);
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), comment["created_at"]), stamps.end())
        << comment["created_at"];
    EXPECT_EQ(comment["updated_at"], comment["created_at"]);
  }
  FakeGithubOptions undated;
  undated.date_header = false;
  FakeGithub github(undated);
  TlsServer server(github.handler());
  EXPECT_FALSE(Send(server, "GET", kComments).Has("Date"));
}

TEST(FakeGithubTest, PostStoresACommentByTheTokensIdentityThatTheListThenShows) {
  FakeGithubOptions options;
  options.login = "eval-bot";
  options.user_id = 99;
  FakeGithub github(options);
  // This comment takes id 1001, so the POST below gets 1002. Its own author shows that the
  // options' identity goes to posted comments, not to those from Add.
  github.Add({.body = "earlier", .login = "someone", .user_id = 7});
  TlsServer server(github.handler());

  const Answer created = Send(server, "POST", kComments, R"({"body":"new \ud83d\ude00 \u00e9"})");
  EXPECT_EQ(created.status, 201);
  const json comment = json::parse(created.body);
  EXPECT_EQ(comment["id"], 1002);
  EXPECT_EQ(comment["body"], "new \U0001F600 \u00e9");
  EXPECT_EQ(comment["user"], json::parse(R"({"login":"eval-bot","id":99,"type":"Bot"})"));
  EXPECT_EQ(comment["url"], Origin(server) + "/repos/octo-org/evals/issues/comments/1002");
  EXPECT_FALSE(comment.contains("minimized"));

  const Answer listed = Send(server, "GET", kComments);
  EXPECT_EQ(Ids(listed.body), IdRange(1001, 2));
  // Both answers are written by CommentObject for the same origin, so the listed comment must
  // equal the one the POST returned, member by member.
  EXPECT_EQ(json::parse(listed.body)[1], comment);
  // Add and POST draw from the same counter, so this one follows the posted 1002.
  EXPECT_EQ(github.Add({.body = "added"}), 1003);

  // Bodies that are no JSON object with a string "body" store nothing.
  for (const std::string body : {"not json", "[]", "{}", R"({"body":null})", R"({"body":5})",
                                 R"("text")", "{\"body\":\"\xff\"}"}) {
    SCOPED_TRACE(body);
    // The first body is no JSON, and the last holds a byte that is not UTF-8, so neither parses.
    // The others parse but are no object with a string "body": an array, an object without the
    // member, a null, a number and a bare string.
    const Answer refused = Send(server, "POST", kComments, body);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(json::parse(refused.body)["message"],
              "Invalid request.\n\nFor 'properties/body', nil is not a string.");
  }
  // The three are 1001 from Add, 1002 from the POST and 1003 from Add; none of the refused bodies
  // has left a comment behind.
  const std::vector<StoredComment> stored = github.comments();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].login, "eval-bot");
  EXPECT_EQ(stored[1].user_id, 99);
  EXPECT_EQ(stored[1].body, "new \U0001F600 \u00e9");
  EXPECT_EQ(stored[2].id, 1003);
}

TEST(FakeGithubTest, PatchReplacesTheBodyAndDeleteRemovesTheComment) {
  FakeGithub github;
  // Minimized from the start, to show below that an edit of the body leaves that state alone.
  github.Add({.body = "first", .minimized = true});
  github.Add({.body = "second"});
  TlsServer server(github.handler());
  const std::string comment = "/repos/octo-org/evals/issues/comments/";

  const Answer patched = Send(server, "PATCH", comment + "1001", R"({"body":"edited"})");
  EXPECT_EQ(patched.status, 200);
  const json edited = json::parse(patched.body);
  EXPECT_EQ(edited["id"], 1001);
  EXPECT_EQ(edited["body"], "edited");
  EXPECT_EQ(edited["minimized"], json::parse(R"({"reason":"OUTDATED"})"));

  // A bad body gives 422 when the comment exists. The next request is the reverse: a good body for
  // an id that was not stored gives 404.
  EXPECT_EQ(Send(server, "PATCH", comment + "1001", R"({"text":"x"})").status, 422);
  const Answer missing = Send(server, "PATCH", comment + "999", R"({"body":"x"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, kNotFound);

  const Answer deleted = Send(server, "DELETE", comment + "1002");
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  // Deleting the same comment twice, or editing it afterwards, finds nothing, so the DELETE did
  // change the store and not just its own answer.
  EXPECT_EQ(Send(server, "DELETE", comment + "1002").status, 404);
  EXPECT_EQ(Send(server, "PATCH", comment + "1002", R"({"body":"x"})").status, 404);

  // A new comment never takes a deleted one's id.
  EXPECT_EQ(json::parse(Send(server, "POST", kComments, R"({"body":"third"})").body)["id"], 1003);
  // The list closes up around the deleted 1002 but the ids stay as they were, still ascending.
  const Answer listed = Send(server, "GET", kComments);
  EXPECT_EQ(Ids(listed.body), (std::vector<std::int64_t>{1001, 1003}));
  // The whole comment is compared with the PATCH's answer, so this also shows that the refused
  // edit in between changed nothing.
  EXPECT_EQ(json::parse(listed.body)[0], edited);
}

TEST(FakeGithubTest, VanishOnPatchRemovesTheCommentAndAnswersNotFound) {
  FakeGithubOptions options;
  options.vanish_on_patch = true;
  FakeGithub github(options);
  github.Add({.body = "mine"});
  TlsServer server(github.handler());
  // The id is stored and the body is valid, so the 404 can come only from the option. The check of
  // comments() then shows that the comment has really gone from the store.
  const Answer answer =
      Send(server, "PATCH", "/repos/octo-org/evals/issues/comments/1001", R"({"body":"x"})");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, kNotFound);
  EXPECT_TRUE(github.comments().empty());
}

TEST(FakeGithubTest, GraphqlViewerAndUserAnswerWithTheIdentityOrRefuse) {
  const std::string forbidden_graphql =
      R"({"errors":[{"type":"FORBIDDEN","message":"Resource not accessible by integration"}],)"
      R"("data":null})";
  const std::string forbidden_user =
      R"({"message":"Resource not accessible by integration","documentation_url":)"
      R"("https://docs.github.com/rest/users/users#get-the-authenticated-user","status":"403"})";
  // The two switches are independent, hence all four combinations. A refused GraphQL request still
  // has status 200 and tells of the refusal in its body, while a refused GET /user has status 403.
  const struct {
    bool graphql;
    bool user_endpoint;
    std::string graphql_body;
    int user_status;
    std::string user_body;
  } cases[] = {
      {true, true, R"({"data":{"viewer":{"login":"eval-bot","databaseId":99}}})", 200,
       R"({"login":"eval-bot","id":99,"type":"Bot"})"},
      {false, true, forbidden_graphql, 200, R"({"login":"eval-bot","id":99,"type":"Bot"})"},
      {true, false, R"({"data":{"viewer":{"login":"eval-bot","databaseId":99}}})", 403,
       forbidden_user},
      {false, false, forbidden_graphql, 403, forbidden_user},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "graphql " << c.graphql << ", user " << c.user_endpoint);
    FakeGithubOptions options;
    options.login = "eval-bot";
    options.user_id = 99;
    options.graphql = c.graphql;
    options.user_endpoint = c.user_endpoint;
    FakeGithub github(options);
    TlsServer server(github.handler());
    // The query is sent as a plain string; any text without minimizeComment leads to the viewer's
    // answer.
    const Answer viewer =
        Send(server, "POST", "/graphql", R"({"query":"query { viewer { login databaseId } }"})");
    EXPECT_EQ(viewer.status, 200);
    EXPECT_EQ(viewer.body, c.graphql_body);
    const Answer user = Send(server, "GET", "/user");
    EXPECT_EQ(user.status, c.user_status);
    EXPECT_EQ(user.body, c.user_body);
  }
}

TEST(FakeGithubTest, MinimizeCommentHidesTheCommentOfANodeIdWithItsClassifier) {
  // The classifier has to stand in the query text itself, with no blank after its colon, as the
  // fake reads it from there. The comment's id travels apart, in the variables.
  const std::string mutation =
      "mutation($id:ID!){minimizeComment(input:{subjectId:$id,classifier:OUTDATED})"
      "{minimizedComment{isMinimized}}}";
  const auto request = [&mutation](const std::string& node_id) {
    return json{{"query", mutation}, {"variables", {{"id", node_id}}}}.dump();
  };
  // The mutation sets the same state in both runs. The option changes only whether the list shows
  // it, so the checks on the store do not depend on member and those on the list do.
  for (const bool member : {true, false}) {
    SCOPED_TRACE(member ? "with the minimized member" : "without it");
    FakeGithubOptions options;
    options.minimized_member = member;
    FakeGithub github(options);
    github.Add({.body = "old"});
    github.Add({.body = "no node id", .node_id = false});
    TlsServer server(github.handler());

    const Answer hidden = Send(server, "POST", "/graphql", request("IC_kwDO1001"));
    EXPECT_EQ(hidden.status, 200);
    EXPECT_EQ(hidden.body,
              R"({"data":{"minimizeComment":{"minimizedComment":{"isMinimized":true}}}})");
    // The prefix is right and the number is well formed, so this request gets as far as the lookup
    // and fails there, with the node id repeated in the message.
    const Answer unknown = Send(server, "POST", "/graphql", request("IC_kwDO999"));
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body,
              R"({"data":{"minimizeComment":null},"errors":[{"type":"NOT_FOUND","path":)"
              R"(["minimizeComment"],"message":"Could not resolve to a node with the global id )"
              R"(of 'IC_kwDO999'."}]})");

    // Read from the store directly, since with the option off the answers say nothing about the
    // minimized state.
    const std::vector<StoredComment> stored = github.comments();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[0].minimized);
    EXPECT_EQ(stored[0].reason, "OUTDATED");
    EXPECT_FALSE(stored[1].minimized);
    const json listed = json::parse(Send(server, "GET", kComments).body);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].contains("minimized"), member);
    if (member) {
      EXPECT_EQ(listed[0]["minimized"], json::parse(R"({"reason":"OUTDATED"})"));
    }
    // The first comment shows its node id in both runs. The second was stored without one and was
    // not named in any mutation, so it must show neither member.
    EXPECT_EQ(listed[0]["node_id"], "IC_kwDO1001");
    EXPECT_FALSE(listed[1].contains("minimized"));
    EXPECT_FALSE(listed[1].contains("node_id"));
  }
}

TEST(FakeGithubTest, PrefixMovesTheRestApiAndTheGraphqlEndpoint) {
  // next_origin changes only the addresses written into answers; the requests still go to the
  // server itself. The second case leaves it empty, so the addresses follow the Host header that
  // curl sends, port included.
  const struct {
    std::string prefix;
    std::string graphql;
    std::string next_origin;
  } cases[] = {
      {"/api/v3", "/api/graphql", "https://127.0.0.2:4443"},
      {"/github", "/github/graphql", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    FakeGithubOptions options;
    options.prefix = c.prefix;
    options.next_origin = c.next_origin;
    FakeGithub github(options);
    // Three comments at two a page make two pages, so next and last below both name page 2. The
    // POST further down then takes id 1004.
    for (int i = 0; i < 3; ++i) github.Add({.body = "old"});
    TlsServer server(github.handler());
    const std::string origin = c.next_origin.empty() ? Origin(server) : c.next_origin;
    const std::string comments = c.prefix + kComments;

    EXPECT_EQ(Send(server, "GET", c.prefix + "/repos/octo-org/evals/pulls/42").status, 200);
    const Answer page = Send(server, "GET", comments + "?per_page=2");
    EXPECT_EQ(Ids(page.body), IdRange(1001, 2));
    EXPECT_EQ(page.Header("Link"), "<" + origin + comments +
                                       "?per_page=2&page=2>; rel=\"next\", <" + origin + comments +
                                       "?per_page=2&page=2>; rel=\"last\"");
    EXPECT_EQ(json::parse(page.body)[0]["url"],
              origin + c.prefix + "/repos/octo-org/evals/issues/comments/1001");
    // The url must carry both the origin and the prefix, for a posted comment just as for a listed
    // one.
    const Answer created = Send(server, "POST", comments, R"({"body":"new"})");
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(json::parse(created.body)["url"],
              origin + c.prefix + "/repos/octo-org/evals/issues/comments/1004");
    EXPECT_EQ(Send(server, "PATCH", c.prefix + "/repos/octo-org/evals/issues/comments/1004",
                   R"({"body":"edited"})")
                  .status,
              200);
    EXPECT_EQ(
        Send(server, "DELETE", c.prefix + "/repos/octo-org/evals/issues/comments/1004").status,
        204);
    EXPECT_EQ(Send(server, "POST", c.graphql, R"({"query":"{ viewer { login } }"})").status, 200);
    EXPECT_EQ(Send(server, "GET", c.prefix + "/user").status, 200);

    // Without the prefix nothing is found.
    EXPECT_EQ(Send(server, "GET", "/repos/octo-org/evals/pulls/42").body, kNotFound);
    EXPECT_EQ(Send(server, "GET", kComments).status, 404);
    // For /api/v3 and for /github the GraphQL path moves as well, so the bare path leads nowhere
    // in either case.
    EXPECT_EQ(Send(server, "POST", "/graphql", R"({"query":"{ viewer { login } }"})").status, 404);
    EXPECT_EQ(Send(server, "GET", "/user").status, 404);
  }
}

TEST(FakeGithubTest, AnswersNotFoundForWhatItDoesNotHold) {
  FakeGithub github;
  // Comment 1001 exists, so the cases that name it fail because of the method or the trailing x,
  // not for want of a comment.
  github.Add({.body = "kept"});
  TlsServer server(github.handler());
  // The cases cover another pull request number, another owner, methods that a known path does not
  // take, ids that are no number, and /api/graphql, which answers only under the prefix /api/v3.
  const struct {
    std::string method;
    std::string path;
  } cases[] = {
      {"GET", "/repos/octo-org/evals/pulls/43"},
      {"GET", "/repos/other/evals/pulls/42"},
      {"GET", "/repos/octo-org/evals/issues/43/comments"},
      {"POST", "/repos/octo-org/evals/pulls/42"},
      {"PUT", kComments},
      {"GET", "/repos/octo-org/evals/issues/comments/1001"},
      {"DELETE", "/repos/octo-org/evals/issues/comments/1001x"},
      {"DELETE", "/repos/octo-org/evals/issues/comments/"},
      {"GET", "/graphql"},
      {"POST", "/user"},
      {"GET", "/api/graphql"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Answer answer = Send(server, c.method, c.path);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, kNotFound);
  }
  // Were 1001x read as 1001, that DELETE would have removed the comment.
  EXPECT_EQ(github.comments().size(), 1u);
}

TEST(FakeGithubTest, AListWaitsWithoutHoldingUpOtherRequestsAndShowsTheStoreAsItCameIn) {
  // Has to be well above the time of a whole POST through curl, as the test expects the POST to be
  // over before a list started earlier is answered.
  constexpr auto kDelay = std::chrono::milliseconds(1500);
  FakeGithubOptions options;
  options.list_delay = kDelay;
  FakeGithub github(options);
  TlsServer server(github.handler());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Answer listed;
  Clock::time_point listed_at;
  // The list runs on its own thread because Send blocks until the answer is there. The loop below
  // then waits until the server has recorded that request, so the POST cannot go out ahead of it.
  std::thread lister([&] {
    listed = Send(server, "GET", kComments);
    listed_at = Clock::now();
  });
  while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Answer created = Send(server, "POST", kComments, R"({"body":"meanwhile"})");
  const Clock::time_point created_at = Clock::now();
  // listed and listed_at are written by the other thread without a lock, so they may be read only
  // after the join.
  lister.join();

  EXPECT_EQ(created.status, 201);
  // The POST was answered while the list waited, not after it.
  EXPECT_LT(created_at - start, kDelay);
  // The upper bound on the POST would fail if the fake slept with its lock held; this lower bound
  // shows that the list did wait.
  EXPECT_GE(listed_at - start, kDelay);
  // The comment was stored before this answer went out but is missing from it: the page was copied
  // before the wait.
  EXPECT_EQ(listed.body, "[]");
  EXPECT_EQ(github.comments().size(), 1u);
}

TEST(FakeGithubTest, ConcurrentPostsGetDistinctAscendingIds) {
  FakeGithub github;
  TlsServer server(github.handler());
  std::vector<std::thread> posters;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value, since the loop changes it while the thread may not have started yet.
    posters.emplace_back([&server, i] {
      // The pieces join to a JSON object: for i = 3 the body sent is {"body":"run 3"}.
      Send(server, "POST", kComments, R"({"body":"run )" + std::to_string(i) + "\"}");
    });
  }
  for (std::thread& poster : posters) poster.join();
  std::vector<std::int64_t> ids;
  // Which run gets which id is left open, so only the ids are compared. They are not sorted first:
  // the store itself must hold them in ascending order, without gaps or repeats.
  for (const StoredComment& comment : github.comments()) ids.push_back(comment.id);
  EXPECT_EQ(ids, IdRange(1001, 8));
  EXPECT_EQ(Ids(Send(server, "GET", kComments).body), IdRange(1001, 8));
}

TEST(FakeGithubTest, FaultsReplaceTheAnswerToTheNextMatchingRequests) {
  FakeGithub github;
  TlsServer server(github.handler());
  const std::string pull = "/repos/octo-org/evals/pulls/42";
  // The order of queuing matters, because a GET of the pull request matches this fault and the
  // next one. This one answers twice and is then used up.
  github.Fail({.method = "GET",
               .path_part = "/pulls/",
               .times = 2,
               .reply = Reply::With(503, "busy", {{"Retry-After", "1"}})});
  github.Fail({.method = "GET", .path_part = "", .reply = Reply::With(502, "any")});
  int made = 0;
  // The count shows how often a reply was made. The reference stays good because made outlives the
  // requests sent below.
  github.Fail({.method = "POST", .path_part = "/comments", .make_reply = [&made] {
                 return Reply::With(429, std::to_string(++made));
               }});

  // Another method or target passes the faults by; the first matching one answers.
  EXPECT_EQ(Send(server, "POST", "/graphql", R"({"query":"{ viewer { login } }"})").status, 200);
  for (int i = 0; i < 2; ++i) {
    const Answer busy = Fetch(server, "GET", pull);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "busy");
    EXPECT_EQ(busy.Header("Retry-After"), "1");
  }
  // The list's path does not hold /pulls/, so it takes the second fault, which has the default
  // count of 1.
  EXPECT_EQ(Fetch(server, "GET", kComments).status, 502);
  // Both GET faults are now used up, so the same path that gave 503 twice is answered by the
  // store. Send can be used again because the common headers are back.
  EXPECT_EQ(Send(server, "GET", pull).status, 200);
  const Answer limited = Fetch(server, "POST", kComments, R"({"body":"x"})");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body, "1");
  EXPECT_TRUE(github.comments().empty()) << "a fault that is not carried out stores nothing";
  // The POST fault was taken by the request before, so this comment is stored, and made stays at 1
  // below.
  EXPECT_EQ(Send(server, "POST", kComments, R"({"body":"y"})").status, 201);
  EXPECT_EQ(made, 1);

  // None queued, or none left of a zero count: the store answers.
  github.Fail({.method = "GET", .times = 0, .reply = Reply::With(500)});
  // Fail drops a fault with a count of 0 at once; had it been queued, its empty path_part would
  // have matched this GET.
  EXPECT_EQ(Send(server, "GET", pull).status, 200);
}

TEST(FakeGithubTest, ACarriedOutFaultStoresTheCommentAndClosesWithoutAnAnswer) {
  FakeGithub github;
  TlsServer server(github.handler());
  Reply no_answer;
  no_answer.ending = Reply::Ending::kNoAnswer;
  github.Fail(
      {.method = "POST", .path_part = "/comments", .reply = no_answer, .carried_out = true});
  int curl_exit = 0;
  // curl must fail here, so its exit code is asked for; otherwise Fetch would report the failure
  // as the test's own.
  const Answer none = Fetch(server, "POST", kComments, R"({"body":"kept"})", &curl_exit);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(curl_exit, 52) << "curl's code for an empty reply";
  // The client saw no answer, yet the comment is there: a caller that simply sent the POST again
  // would store a second one.
  ASSERT_EQ(github.comments().size(), 1u);
  EXPECT_EQ(github.comments()[0].body, "kept");
  // The fault matched POST and is used up, so this list is answered as usual and shows the one
  // comment with the first id.
  EXPECT_EQ(Ids(Send(server, "GET", kComments).body), IdRange(1001, 1));
}

}  // namespace
}  // namespace tuvo::test
