// Decoding GitHub's answers: pull requests and their lists, comments and the
// marked ones of a page, accounts, and the minimize mutation's answer.
#include "clients/github/resources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/github/test_answer.h"

namespace tuvo::clients::github {
namespace {

TEST(DecodePullRequestTest, ReadsTheFirstValueAndItsNumber) {
  // 9223372036854775807 is the largest number that fits. After the first value the reader stops,
  // so neither the second object nor the garbage matters. An absent number, a null one, a null
  // body and an empty body all succeed without a number.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {R"({"number":42,"title":"x"})", 42},
      {R"({"number":-3})", -3},
      {R"({"number":9223372036854775807})", 9223372036854775807},
      {R"( {"number":7} {"number":8} garbage)", 7},
      {R"({"title":"no number"})", std::nullopt},
      {R"({"number":null})", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, number] : cases) {
    const util::Result<PullRequest> pull = DecodePullRequest(TestAnswer(200, body));
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(pull.ok()) << body << ": " << pull.error().message();
    EXPECT_EQ(pull.value().number, number) << body;
  }
}

// A number of the wrong kind is an error here, unlike the other members of a pull request, which
// are then left none. 9223372036854775808 is one past the signed range: the JSON library holds it
// as unsigned and IsInt64 turns it down. The two parse errors show that the library's bracketed
// prefix is removed from the text. The body that ends after 4 has 11 bytes and fails at column 12,
// but with no body_error set the reader's own text is reported.
TEST(DecodePullRequestTest, FailsWithTheReadersErrorText) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"number":"42"})",
       "cannot decode string as the member \"number\" of a pull request, a 64-bit integer"},
      {R"({"number":4.5})",
       "cannot decode number 4.5 as the member \"number\" of a pull request, a 64-bit integer"},
      {R"({"number":9223372036854775808})",
       "cannot decode number 9223372036854775808 as the member \"number\" of a pull request, a "
       "64-bit integer"},
      {R"({"number":true})",
       "cannot decode boolean as the member \"number\" of a pull request, a 64-bit integer"},
      {"[1]", "cannot decode array as a pull request"},
      {R"({"number":4)",
       "parse error at line 1, column 12: syntax error while parsing object - unexpected end of "
       "input; expected '}'"},
      {"<html>",
       "parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '<'"},
  };
  for (const auto& [body, error] : cases) {
    const util::Result<PullRequest> pull = DecodePullRequest(TestAnswer(200, body));
    ASSERT_FALSE(pull.ok()) << body;
    EXPECT_EQ(pull.error().message(), error);
  }
}

TEST(DecodePullRequestTest, ABodyCutOffBeforeTheValueEndsGivesTheReadFailure) {
  // The body has 16 bytes and the reader fails on reaching its end, at a position past 16. That is
  // how ReadFailure tells a cut-off body from bad JSON inside the bytes that did arrive, which
  // would keep the reader's text.
  http::HttpAnswer cut = TestAnswer(200, R"({"number":42,"ti)");
  cut.body_error = "transfer closed with 20 bytes remaining to read";
  const util::Result<PullRequest> pull = DecodePullRequest(cut);
  ASSERT_FALSE(pull.ok());
  EXPECT_EQ(pull.error().message(),
            "failed reading the answer: transfer closed with 20 bytes remaining to read");

  // A value complete before the cut is read like any other.
  cut.body = R"({"number":42} )";
  // body_error is still set from above. For a body that is not empty it is consulted only after a
  // failed read, and the closing brace ends this read before the cut.
  ASSERT_TRUE(DecodePullRequest(cut).ok());
  EXPECT_EQ(DecodePullRequest(cut).value().number, 42);
}

TEST(DecodePullRequestTest, ReadsTheStateHeadAndBaseWhenTheyAreTexts) {
  // The head's repository has a full_name too, which must not be taken for that of the base.
  const util::Result<PullRequest> pull = DecodePullRequest(TestAnswer(
      200, R"({"number":42,"state":"open","head":{"sha":"abc","repo":{"full_name":"fork/r"}},)"
           R"("base":{"sha":"def","repo":{"full_name":"o/r"}}})"));
  ASSERT_TRUE(pull.ok()) << pull.error().message();
  EXPECT_EQ(pull.value().state, "open");
  EXPECT_EQ(pull.value().head_sha, "abc");
  EXPECT_EQ(pull.value().base_full_name, "o/r");

  // Of another type or absent they are none, and the number is still read.
  const util::Result<PullRequest> odd = DecodePullRequest(
      TestAnswer(200, R"({"number":7,"state":1,"head":"abc","base":{"repo":null}})"));
  ASSERT_TRUE(odd.ok()) << odd.error().message();
  EXPECT_EQ(odd.value().number, 7);
  EXPECT_EQ(odd.value().state, std::nullopt);
  EXPECT_EQ(odd.value().head_sha, std::nullopt);
  EXPECT_EQ(odd.value().base_full_name, std::nullopt);
}

TEST(DecodePullRequestListTest, KeepsEachObjectsMembersFromTheirOwnPlaces) {
  // Members with familiar names are placed where they must not count: a sha directly in the pull
  // request, a full_name under head, a state inside a label. The items 7, "text" and the nested
  // list are no objects and are left out; the object inside the nested list is no item either,
  // because a list within the list gets the context kOther, and so does all it holds.
  const std::string list =
      R"([{"number":12,"state":"open","sha":"top","body":"long text",)"
      R"("head":{"sha":"aaa","repo":{"full_name":"fork/evals"}},)"
      R"("base":{"sha":"bbb","repo":{"full_name":"octo-org/evals","id":1}},"labels":[{"state":"x"}]},)"
      R"(7,"text",[{"number":3}],)"
      R"({"number":"15","state":"closed","head":["sha"],"base":{"repo":{"full_name":2}}},)"
      R"({"number":9223372036854775808,"head":{"sha":null}},)"
      // A member given twice counts as the last, as in a decoded object.
      R"({"number":1,"number":"2","head":{"sha":"a"},"head":{"ref":"b"},"state":"open",)"
      R"("state":"closed","base":{"repo":{"full_name":"o/r"}},"base":{"repo":{"full_name":"x/y"}}}])"
      R"( trailing)";
  const util::Result<std::vector<PullRequest>> pulls = DecodePullRequestList(TestAnswer(200, list));
  ASSERT_TRUE(pulls.ok()) << pulls.error().message();
  // ASSERT rather than EXPECT, since the lines below index up to 3.
  ASSERT_EQ(pulls.value().size(), 4u);
  const PullRequest& first = pulls.value()[0];
  EXPECT_EQ(first.number, 12);
  EXPECT_EQ(first.state, "open");
  EXPECT_EQ(first.head_sha, "aaa");
  EXPECT_EQ(first.base_full_name, "octo-org/evals");
  // The number is a text, head is a list and full_name is a number. Each leaves its member none
  // without failing the list, although DecodePullRequest refuses a number given as text.
  const PullRequest& odd = pulls.value()[1];
  EXPECT_EQ(odd.number, std::nullopt);
  EXPECT_EQ(odd.state, "closed");
  EXPECT_EQ(odd.head_sha, std::nullopt);
  EXPECT_EQ(odd.base_full_name, std::nullopt);
  // One past the signed 64-bit range: the reader drops such an integer without reporting it to the
  // subclass, so the number stays none.
  EXPECT_EQ(pulls.value()[2].number, std::nullopt);
  EXPECT_EQ(pulls.value()[2].head_sha, std::nullopt);
  // Key clears what a repeated member gave before, so the number 1 does not survive the later "2",
  // and the sha of the first head is gone although the second head has none of its own.
  const PullRequest& twice = pulls.value()[3];
  EXPECT_EQ(twice.number, std::nullopt);
  EXPECT_EQ(twice.state, "closed");
  EXPECT_EQ(twice.head_sha, std::nullopt);
  EXPECT_EQ(twice.base_full_name, "x/y");

  // An empty body returns before any parsing, while null is parsed and accepted as the one
  // top-level scalar that is not a wrong type.
  for (const std::string body : {"[]", "", "null"}) {
    const util::Result<std::vector<PullRequest>> empty =
        DecodePullRequestList(TestAnswer(200, body));
    ASSERT_TRUE(empty.ok()) << body;
    EXPECT_TRUE(empty.value().empty()) << body;
  }
  // An object at the top stops the read at its opening brace, so the error names the type found
  // and says nothing of the content.
  const util::Result<std::vector<PullRequest>> object =
      DecodePullRequestList(TestAnswer(200, R"({"message":"x"})"));
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error().message(), "cannot decode object as a list of pull requests");
  // The item begun before the cut is not handed out: a list that breaks off gives an error, not
  // the part read so far.
  http::HttpAnswer cut = TestAnswer(200, R"([{"number":1,"st)");
  cut.body_error = "transfer closed with 30 bytes remaining to read";
  const util::Result<std::vector<PullRequest>> broken = DecodePullRequestList(cut);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(),
            "failed reading the answer: transfer closed with 30 bytes remaining to read");
}

// An object needs no particular member, not even an id, and an empty body reads as null and gives
// an empty comment. A top-level text is refused by its type, and the unfinished object by the
// parser.
TEST(DecodeIssueCommentTest, AcceptsAnyObjectAndRefusesOtherValues) {
  EXPECT_TRUE(DecodeIssueComment(TestAnswer(201, R"({"id":1,"body":"x"})")).ok());
  EXPECT_TRUE(DecodeIssueComment(TestAnswer(201, "")).ok());
  EXPECT_FALSE(DecodeIssueComment(TestAnswer(201, R"("text")")).ok());
  EXPECT_FALSE(DecodeIssueComment(TestAnswer(201, R"({"id":)")).ok());
}

TEST(DecodeIssueCommentTest, ReadsTheMembersThatWritingUsesAndIgnoresOddOnes) {
  const util::Result<IssueComment> full = DecodeIssueComment(TestAnswer(
      201,
      R"({"id":17,"node_id":"IC_kwDOA","html_url":"https://github.com/o/r/pull/1#issuecomment-17",)"
      R"("user":{"login":"tuvo-bot[bot]","id":99},"body":"x"})"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.value().id, 17);
  EXPECT_EQ(full.value().node_id, "IC_kwDOA");
  EXPECT_EQ(full.value().html_url, "https://github.com/o/r/pull/1#issuecomment-17");
  EXPECT_EQ(full.value().user_login, "tuvo-bot[bot]");
  EXPECT_EQ(full.value().user_id, 99);

  // The id "17" is not converted from text, and a user that is no object is not looked into, so
  // its login stays none.
  const util::Result<IssueComment> odd = DecodeIssueComment(
      TestAnswer(201, R"({"id":"17","node_id":1,"html_url":5,"user":"someone"})"));
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd.value().id, std::nullopt);
  EXPECT_EQ(odd.value().html_url, "");
  EXPECT_EQ(odd.value().node_id, "");
  EXPECT_EQ(odd.value().user_login, std::nullopt);
}

// CommentMatch holds views of these two strings, so they must outlive each read. kBody is built
// from kMarker, which therefore has to be defined first.
const std::string kMarker = "<!-- tuvo-eval:comment key=k -->";
const std::string kBody = kMarker + "\n<p>new</p>";

// A listed comment's JSON; minimized as given (raw JSON), or absent when empty.
std::string ListedJson(int id, const std::string& body, const std::string& minimized = "") {
  // body is raw JSON too, with its quotes, so a caller can append further members after the text
  // and so repeat one that was written before it, or give minimized ahead of the last argument.
  std::string json = "{\"id\":" + std::to_string(id) + ",\"node_id\":\"IC_" + std::to_string(id) +
                     "\",\"html_url\":\"https://x/" + std::to_string(id) +
                     "\",\"user\":{\"login\":\"me\",\"id\":7,\"type\":\"Bot\"},\"body\":" + body;
  if (!minimized.empty()) json += ",\"minimized\":" + minimized;
  // The id inside reactions would replace the comment's own id if the reader went by the key alone
  // and not by the object it stands in.
  return json + ",\"reactions\":{\"total_count\":0,\"id\":1}}";
}

TEST(DecodeCommentPageTest, KeepsOnlyMarkedCommentsWithWhatChoosingReads) {
  const std::string page =
      "[" + ListedJson(1, "\"" + kMarker + "\\n<p>old</p>\"") + "," +
      ListedJson(2, "\"<p>unmarked</p>\"") + "," +
      ListedJson(3, "\"" + kMarker + "\\r\\n<p>old</p>\"", R"({"reason":"OUTDATED"})") + "," +
      ListedJson(4, "\"" + kMarker + "\\n<p>new</p>\"", "false") + "," +
      ListedJson(5, "\"<!-- tuvo-eval:comment key=k2 -->\\n<p>new</p>\"") + "," +
      ListedJson(6, "\"x " + kMarker + "\\n\"") + "," + R"({"body":")" + kMarker +
      R"(","user":{"login":"me"}})" + "," + ListedJson(8, "\"" + kMarker + "\"", "null") + "," +
      ListedJson(9, "\"" + kMarker + "\"", "[1]") + "," +
      ListedJson(10, "\"" + kMarker + "\\n<!-- second -->\\n<p>x</p>\"") + "," +
      // Members given twice count as their last value.
      ListedJson(11, "\"" + kMarker + "\",\"node_id\":5,\"minimized\":{}", "null") + "," +
      ListedJson(12, "\"" + kMarker + "\",\"minimized\":null", "{}") + "]";
  const util::Result<std::vector<MarkedComment>> marked =
      DecodeCommentPage(TestAnswer(200, page), CommentMatch{kMarker, kBody});
  ASSERT_TRUE(marked.ok()) << marked.error().message();
  struct Expected {
    std::int64_t id;
    MinimizedMember minimized;
    bool same_body;
    const char* second_line;
  };
  using enum MinimizedMember;
  // 2, 5 and 6 are not marked; the comment without an id cannot be written.
  const Expected expected[] = {{1, kAbsent, false, "<p>old</p>"},
                               {3, kObject, false, "<p>old</p>"},
                               {4, kOther, true, "<p>new</p>"},
                               {8, kAbsent, false, ""},
                               {9, kOther, false, ""},
                               {10, kAbsent, false, "<!-- second -->"},
                               {11, kAbsent, false, ""},
                               {12, kObject, false, ""}};
  ASSERT_EQ(marked.value().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const MarkedComment& comment = marked.value()[i];
    EXPECT_EQ(comment.id, expected[i].id);
    EXPECT_EQ(comment.minimized, expected[i].minimized) << comment.id;
    EXPECT_EQ(comment.node_id, comment.id == 11 ? "" : "IC_" + std::to_string(comment.id));
    EXPECT_EQ(comment.same_body, expected[i].same_body) << comment.id;
    EXPECT_EQ(comment.html_url, "https://x/" + std::to_string(comment.id));
    EXPECT_EQ(comment.user_login, "me");
    EXPECT_EQ(comment.user_id, 7);
    EXPECT_EQ(comment.second_line, expected[i].second_line) << comment.id;
  }
}

TEST(DecodeCommentPageTest, ReadsWhenTheCommentWasCreated) {
  const std::chrono::sys_seconds when{std::chrono::seconds(1799003967)};
  const std::string at = R"("2027-01-03T19:19:27Z")";
  const std::pair<std::string, std::optional<std::chrono::sys_seconds>> cases[] = {
      {",\"created_at\":" + at, when},
      {",\"created_at\":\"2027-01-03T19:19:27+00:00\"", std::nullopt},
      {",\"created_at\":1799003967", std::nullopt},
      {",\"created_at\":null", std::nullopt},
      {"", std::nullopt},
      // Given twice, the last counts; a member of the author is not the comment's.
      {",\"created_at\":\"2020-01-01T00:00:00Z\",\"created_at\":" + at, when},
      {",\"created_at\":" + at + ",\"created_at\":5", std::nullopt},
      {",\"author\":{\"created_at\":" + at + "}", std::nullopt},
  };
  for (const auto& [members, created_at] : cases) {
    const std::string page = "[" + ListedJson(1, "\"" + kMarker + "\"" + members) + "]";
    const util::Result<std::vector<MarkedComment>> marked =
        DecodeCommentPage(TestAnswer(200, page), CommentMatch{kMarker, kBody});
    ASSERT_TRUE(marked.ok()) << page << ": " << marked.error().message();
    ASSERT_EQ(marked.value().size(), 1u) << page;
    EXPECT_EQ(marked.value()[0].created_at, created_at) << page;
  }
}

TEST(DecodeCommentPageTest, ReadsEmptyListsAndRefusesOtherValues) {
  const CommentMatch match{kMarker, kBody};
  for (const std::string body : {"[]", "", "null", "[] trailing"}) {
    const util::Result<std::vector<MarkedComment>> marked =
        DecodeCommentPage(TestAnswer(200, body), match);
    ASSERT_TRUE(marked.ok()) << body << ": " << marked.error().message();
    EXPECT_TRUE(marked.value().empty());
  }
  // The third body has 9 bytes and fails at column 10, past its end. Without a body_error this is
  // reported as a parse error, whereas the similar body below, which has one, gives the read
  // failure.
  const std::pair<std::string, std::string> failures[] = {
      {R"({"message":"x"})", "cannot decode object as a list of issue comments"},
      {R"("text")", "cannot decode string as a list of issue comments"},
      {"[{\"id\":1,",
       "parse error at line 1, column 10: syntax error while parsing object key - "
       "unexpected end of input; expected string literal"},
  };
  for (const auto& [body, error] : failures) {
    const util::Result<std::vector<MarkedComment>> marked =
        DecodeCommentPage(TestAnswer(200, body), match);
    ASSERT_FALSE(marked.ok()) << body;
    EXPECT_EQ(marked.error().message(), error);
  }
  http::HttpAnswer cut = TestAnswer(200, "[{\"id\":1,\"bo");
  cut.body_error = "transfer closed with 9 bytes remaining to read";
  const util::Result<std::vector<MarkedComment>> marked = DecodeCommentPage(cut, match);
  ASSERT_FALSE(marked.ok());
  EXPECT_EQ(marked.error().message(),
            "failed reading the answer: transfer closed with 9 bytes remaining to read");
}

TEST(IsMarkedTest, ComparesTheWholeFirstLine) {
  // One carriage return at the end of the first line is dropped, with or without a line feed after
  // it. A second one stays and breaks the match, as does a blank on either side, and a marker on a
  // later line does not count.
  const std::pair<std::string, bool> cases[] = {
      {kMarker, true},
      {kMarker + "\n", true},
      {kMarker + "\r\nrest", true},
      {kMarker + "\r", true},
      {kMarker + " \nrest", false},
      {" " + kMarker + "\n", false},
      {kMarker + "\r\r\n", false},
      {"first\n" + kMarker + "\n", false},
      {"", false},
  };
  for (const auto& [body, marked] : cases) EXPECT_EQ(IsMarked(body, kMarker), marked) << body;
}

// The limit is inclusive: 128 bytes are kept, while 129 give an empty string and not a shortened
// line. An empty second line and a missing one both give "", so the result does not tell them
// apart.
TEST(SecondLineTest, IsTheLineAfterTheFirstWhenShort) {
  const std::string longest(kMaxSecondLine, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"first\nsecond\nthird", "second"},
      {"first\r\nsecond\r\nthird", "second"},
      {"first\nsecond", "second"},
      {"first\n\nthird", ""},
      {"first", ""},
      {"first\n" + longest + "\n", longest},
      {"first\n" + longest + "x\n", ""},
  };
  for (const auto& [body, line] : cases) EXPECT_EQ(SecondLine(body), line) << body;
}

TEST(DecodeIdentityTest, ReadsTheViewerAndTheUser) {
  const util::Result<Identity> viewer = DecodeViewer(
      TestAnswer(200, R"({"data":{"viewer":{"login":"tuvo-bot","databaseId":4242}}})"));
  ASSERT_TRUE(viewer.ok());
  EXPECT_EQ(viewer.value().login, "tuvo-bot");
  EXPECT_EQ(viewer.value().id, 4242);
  const util::Result<Identity> user =
      DecodeUser(TestAnswer(200, R"({"login":"octocat","id":1,"type":"User"})"));
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user.value().login, "octocat");
  EXPECT_EQ(user.value().id, 1);

  // A member errors that is not null fails the answer even when it is an empty list beside a
  // usable viewer. With no first message to quote, the member itself is written as JSON, hence
  // "GraphQL error: []". A databaseId given as text counts as missing, and an empty body reads as
  // null, which has no viewer.
  const std::pair<std::string, std::string> viewer_failures[] = {
      {R"({"errors":[{"type":"FORBIDDEN","message":"Resource not accessible by integration"}],)"
       R"("data":null})",
       "GraphQL error: Resource not accessible by integration"},
      {R"({"data":{"viewer":{"login":"x","databaseId":1}},"errors":[]})", "GraphQL error: []"},
      {R"({"data":{"viewer":{"login":"x"}}})", "the answer has no data.viewer.databaseId"},
      {R"({"data":{"viewer":{"databaseId":"1"}}})", "the answer has no data.viewer.databaseId"},
      {R"({"data":null})", "the answer has no data.viewer.databaseId"},
      {"", "the answer has no data.viewer.databaseId"},
  };
  for (const auto& [body, error] : viewer_failures) {
    const util::Result<Identity> failed = DecodeViewer(TestAnswer(200, body));
    ASSERT_FALSE(failed.ok()) << body;
    EXPECT_EQ(failed.error().message(), error);
  }
  // Unlike the viewer, whose id alone is enough, a user must have both login and id.
  for (const std::string body : {R"({"login":"x"})", R"({"id":1})", "[]"}) {
    EXPECT_FALSE(DecodeUser(TestAnswer(200, body)).ok()) << body;
  }
}

TEST(CheckMinimizedTest, AcceptsOnlyAnAnswerThatSaysTheCommentIsMinimized) {
  EXPECT_TRUE(CheckMinimized(TestAnswer(200, R"({"data":{"minimizeComment":{"minimizedComment":)"
                                             R"({"isMinimized":true}}}})"))
                  .ok());
  const std::string not_said = "the answer does not say the comment is minimized";
  // Anything short of a plain true counts as failure: 1 is no boolean, and a path that breaks off
  // at a null or a list is the same as no statement. The errors are looked at first, so the second
  // row fails although its isMinimized is true. A top-level list is refused by its type before the
  // path is looked up.
  const std::pair<std::string, std::string> failures[] = {
      {R"({"data":{"minimizeComment":null},"errors":[{"type":"NOT_FOUND","path":)"
       R"(["minimizeComment"],"message":"Could not resolve to a node with the global id of 'X'"}]})",
       "GraphQL error: Could not resolve to a node with the global id of 'X'"},
      {R"({"data":{"minimizeComment":{"minimizedComment":{"isMinimized":true}}},"errors":[]})",
       "GraphQL error: []"},
      {R"({"data":{"minimizeComment":{"minimizedComment":{"isMinimized":false}}}})", not_said},
      {R"({"data":{"minimizeComment":{"minimizedComment":{"isMinimized":1}}}})", not_said},
      {R"({"data":{"minimizeComment":[]}})", not_said},
      {R"({"data":null})", not_said},
      {"", not_said},
      {"[]", "cannot decode array as a GraphQL answer"},
  };
  for (const auto& [body, error] : failures) {
    const util::Status failed = CheckMinimized(TestAnswer(200, body));
    ASSERT_FALSE(failed.ok()) << body;
    EXPECT_EQ(failed.error().message(), error);
  }
}

}  // namespace
}  // namespace tuvo::clients::github
