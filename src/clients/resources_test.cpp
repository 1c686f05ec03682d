/*
 * Checks the decoders that turn an HTTP answer into a pull request or an issue comment, feeding
 * them handmade answers through TestAnswer without any network. The pull-request tests compare the
 * number or the exact error text. The issue-comment test looks only at whether decoding succeeds.
 */
#include "clients/resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "clients/test_answer.h"

namespace tuvo::clients {
namespace {

// A missing number is no error here: an empty body, null, and an object without the member or with
// a null one succeed with an empty optional. Text after the first value is never parsed, so
// "garbage" does no harm.
TEST(DecodePullRequestTest, ReadsTheFirstValueAndItsNumber) {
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
    ASSERT_TRUE(pull.ok()) << body << ": " << pull.error().message();
    EXPECT_EQ(pull.value().number, number) << body;
  }
}

TEST(DecodePullRequestTest, FailsWithTheReadersErrorText) {
  // 9223372036854775808 is one above the signed 64-bit maximum; the JSON library holds it as
  // unsigned, and the decoder's range check refuses it before a conversion could wrap. The body
  // that stops after "4" has 11 characters, so the parser reports its end at column 12.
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
  // The parser runs past the 16 bytes that arrived, which is how the decoder tells a cut body from
  // malformed JSON and reports body_error instead of the syntax error.
  HttpAnswer cut = TestAnswer(200, R"({"number":42,"ti)");
  cut.body_error = "transfer closed with 20 bytes remaining to read";
  const util::Result<PullRequest> pull = DecodePullRequest(cut);
  ASSERT_FALSE(pull.ok());
  EXPECT_EQ(pull.error().message(),
            "failed reading the answer: transfer closed with 20 bytes remaining to read");

  // A value complete before the cut is read like any other.
  cut.body = R"({"number":42} )";
  // body_error is still set, but the object closes at byte 13, so parsing succeeds and the read
  // failure is never consulted.
  ASSERT_TRUE(DecodePullRequest(cut).ok());
  EXPECT_EQ(DecodePullRequest(cut).value().number, 42);
}

// An empty body decodes as null, which passes the same check as an object; a bare string fails
// that check, and the unfinished object fails in the parser.
TEST(DecodeIssueCommentTest, AcceptsAnyObjectAndRefusesOtherValues) {
  EXPECT_TRUE(DecodeIssueComment(TestAnswer(201, R"({"id":1,"body":"x"})")).ok());
  EXPECT_TRUE(DecodeIssueComment(TestAnswer(201, "")).ok());
  EXPECT_FALSE(DecodeIssueComment(TestAnswer(201, R"("text")")).ok());
  EXPECT_FALSE(DecodeIssueComment(TestAnswer(201, R"({"id":)")).ok());
}

}  // namespace
}  // namespace tuvo::clients
