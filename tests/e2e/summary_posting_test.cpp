// Summaries that are large or not text reach the pull request whole: the
// comment the server receives holds every byte, in order, in the JSON string
// form, with U+FFFD only where the summary is not valid UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::kExecuting;
using test::RecordedRequest;
using test::Reply;
using test::TempDir;
using test::TlsServer;

using namespace std::string_literals;

// Posts summary through a pull-request build and returns the comment body the
// server received; the run must succeed quietly.
std::string PostedBody(const std::string& summary, int timeout_seconds) {
  TlsServer server(Answering(Reply::With(200, R"({"number":42})")));
  TempDir dir;
  Invocation invocation = CustomInvocation({"/bin/true"}, dir.WriteFile("summary", summary),
                                           PullRequestEnv(server.base_url()));
  invocation.timeout_seconds = timeout_seconds;
  const Outcome outcome = Run(invocation);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
  const std::vector<RecordedRequest> requests = server.requests();
  if (requests.size() != 2u || requests[1].method != "POST") {
    ADD_FAILURE() << "expected the GET and the POST, got " << requests.size() << " requests";
    return "";
  }
  EXPECT_EQ(requests[1].target, "/repos/octo-org/evals/issues/42/comments");
  return requests[1].body;
}

// Where two long texts first differ, for a failure message that does not
// print megabytes.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at byte " + std::to_string(at);
}

TEST(SummaryPostingTest, A64MiBSummaryArrivesWholeAndInOrder) {
  // 64-byte rows, each with its own number, so a lost, doubled or misplaced
  // piece shows; every row needs escapes and holds multi-byte characters.
  constexpr std::size_t kSize = 64u << 20;
  std::string summary;
  std::string expected = "{\"body\":\"";
  summary.reserve(kSize);
  expected.reserve(kSize + kSize / 8);
  char number[9];
  for (unsigned row = 0; summary.size() < kSize; ++row) {
    std::snprintf(number, sizeof number, "%08x", row);
    const std::string raw = std::string("<tr><td>") + number +
                            "</td><td>\"q\" \\ \xc3\xa9\xe2\x82\xac\t<b>R&D</b> 1/2 !</td></tr>\n";
    ASSERT_EQ(raw.size(), 64u);
    summary += raw;
    expected += std::string("<tr><td>") + number +
                "</td><td>\\\"q\\\" \\\\ \xc3\xa9\xe2\x82\xac\\t<b>R&D</b> 1/2 !</td></tr>\\n";
  }
  expected += "\"}\n";
  ASSERT_EQ(summary.size(), kSize);

  const std::string body = PostedBody(summary, 120);
  EXPECT_TRUE(body == expected) << FirstDifference(body, expected);
}

TEST(SummaryPostingTest, NulBytesAndInvalidUtf8ArriveWithOnlyReplacements) {
  // Each invalid byte becomes one U+FFFD and decoding goes on with the next
  // byte; NUL and other control bytes are escaped; all else arrives unchanged,
  // a real U+FFFD among it.
  const std::string summary =
      "\0<p>a\0b|"                  // NUL bytes at the start and inside
      "\x80|"                       // a lone continuation byte
      "\xc0\x80|"                   // an overlong NUL
      "\xed\xa0\x80|"               // a UTF-16 surrogate
      "\xf4\x90\x80\x80|"           // above U+10FFFF
      "\xf5\xff\xfe|"               // bytes that never start a sequence
      "\xe2\x82x|"                  // a sequence cut short by an ASCII letter
      "\xc3\xa9\xe2\x82\xac|"       // e acute, euro sign
      "\xf0\x9f\x98\x80|"           // an emoji
      "\xe2\x80\xa8\xe2\x80\xa9|"   // line and paragraph separators
      "\xef\xbf\xbd|"               // a real U+FFFD
      "\x7f\x1f\r\n</p>\0"          // DEL, a control byte, line end, NUL
      "\xf0\x9f\x98"s;              // a sequence cut short by the end of the file
  const std::string r = "\\ufffd";  // an invalid byte, in the JSON string form
  const std::string expected =
      "{\"body\":\"\\u0000<p>a\\u0000b|" + r + "|" + r + r + "|" + r + r + r + "|" + r + r + r + r +
      "|" + r + r + r + "|" + r + r + "x|\xc3\xa9\xe2\x82\xac|\xf0\x9f\x98\x80|" +
      "\\u2028\\u2029|\xef\xbf\xbd|\x7f\\u001f\\r\\n</p>\\u0000" + r + r + r + "\"}\n";
  ASSERT_EQ(summary.back(), '\x98');
  EXPECT_EQ(PostedBody(summary, 60), expected);
}

}  // namespace
}  // namespace tuvo::e2e
