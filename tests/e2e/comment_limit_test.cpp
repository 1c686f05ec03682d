// The comment limit (TUVO_EVAL_COMMENT_LIMIT) end to end: a summary too long
// for it is cut after a line, never inside a character, and followed by a
// notice; one that fits is sent unchanged.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "comment_service.h"
#include "cut_summary.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/log_messages.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::kSummaryCut;

TEST(CommentLimitTest, ALongSummaryIsCutAfterALineToFitTheLimit) {
  Service service;
  // 700 lines of 99 letters and a line feed: 70 000 code points.
  const std::string summary = Repeat(Repeat("a", 99) + "\n", 700);
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update mode" : "create mode");
    std::vector<std::string> env =
        With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_LIMIT", "65536");
    if (update) env = With(env, "TUVO_EVAL_COMMENT_MODE", "update");
    const Outcome outcome = RunWithSummary(env, summary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogValue(outcome.out, kSummaryCut, "characters"), "70000");
    EXPECT_EQ(LogValue(outcome.out, kSummaryCut, "limit"), "65536");

    const std::string body = service.github.comments().back().body;
    const std::string prefix = update ? kMarker + "\n" : "";
    ASSERT_TRUE(body.starts_with(prefix));
    const std::size_t kept_end = body.rfind("\n<p><em>");
    ASSERT_NE(kept_end, std::string::npos);
    const std::string kept = body.substr(prefix.size(), kept_end - prefix.size());
    EXPECT_EQ(body.substr(kept_end), Notice(kept.size(), 70000));
    EXPECT_EQ(summary.substr(0, kept.size()), kept);
    EXPECT_TRUE(kept.ends_with('\n'));
    EXPECT_LE(Runes(body), 65536u);
    // One more line would not have fitted.
    EXPECT_GT(Runes(body) + 100, 65536u);
  }
}

TEST(CommentLimitTest, ACutNeverSplitsACharacter) {
  Service service;
  struct Case {
    std::string summary;
    std::string character;
  };
  // No line feed near the end: the cut falls where the limit does.
  const Case cases[] = {{Repeat("\xc3\xa9", 3000), "\xc3\xa9"},
                        {"a" + Repeat("\xf0\x9f\x98\x80", 3000), "\xf0\x9f\x98\x80"}};
  for (const Case& test : cases) {
    const std::vector<std::string> env =
        With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_LIMIT", "1024");
    const Outcome outcome = RunWithSummary(env, test.summary);
    EXPECT_EQ(outcome.exit_code, 0);
    const std::string body = service.github.comments().back().body;
    const std::size_t kept_end = body.rfind("\n<p><em>");
    ASSERT_NE(kept_end, std::string::npos);
    const std::string kept = body.substr(0, kept_end);
    EXPECT_EQ(test.summary.substr(0, kept.size()), kept);
    EXPECT_EQ(body.find("\xef\xbf\xbd"), std::string::npos) << "a character was split";
    EXPECT_EQ(body.substr(kept_end), Notice(Runes(kept), Runes(test.summary)));
    EXPECT_EQ(Runes(body), 1024u);
  }
}

TEST(CommentLimitTest, ASummaryAtTheLimitIsSentUnchanged) {
  Service service;
  const std::vector<std::string> env =
      With(With(PullRequestEnv(service.server.base_url()), "TUVO_EVAL_COMMENT_LIMIT", "1024"),
           "TUVO_EVAL_COMMENT_MODE", "update");
  // The marker line and its line feed count too.
  const std::string at_limit = Repeat("\xc3\xa9", 1024 - kMarker.size() - 1);
  Outcome outcome = RunWithSummary(env, at_limit);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(LogValue(outcome.out, kSummaryCut, "msg"), std::nullopt);
  EXPECT_EQ(service.github.comments().back().body, kMarker + "\n" + at_limit);

  outcome = RunWithSummary(env, at_limit + "x");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(LogValue(outcome.out, kSummaryCut, "characters"), std::to_string(Runes(at_limit) + 1));
  EXPECT_LE(Runes(service.github.comments().back().body), 1024u);
}

}  // namespace
}  // namespace tuvo::e2e
