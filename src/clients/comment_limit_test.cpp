// FitSummary and FitSummaryToBytes: where a summary is cut, by code points or by
// bytes, and the notice that follows.
#include "clients/comment_limit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "util/utf8.h"

namespace tuvo::clients {
namespace {

// unit written count times.
std::string Repeat(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text.append(unit);
  return text;
}

// size times "a", with a line feed instead at each of line_feeds.
std::string WithLineFeeds(std::size_t size, std::initializer_list<std::size_t> line_feeds) {
  std::string text(size, 'a');
  for (const std::size_t at : line_feeds) text[at] = '\n';
  return text;
}

std::string ExpectedNotice(std::size_t kept, std::size_t total) {
  return "\n<p><em>Summary cut to " + std::to_string(kept) + " of " + std::to_string(total) +
         " characters to fit the comment limit.</em></p>\n";
}

// Checks that fitted keeps the first kept_runes code points of summary,
// kept_bytes long, followed by the notice for them.
void ExpectKept(const FittedSummary& fitted, const std::string& summary, std::size_t kept_runes,
                std::size_t kept_bytes) {
  const std::size_t characters = util::CountRunes(summary);
  EXPECT_EQ(fitted.kept.data(), summary.data());
  EXPECT_EQ(fitted.kept.size(), kept_bytes);
  EXPECT_EQ(util::CountRunes(fitted.kept), kept_runes);
  EXPECT_EQ(fitted.notice, ExpectedNotice(kept_runes, characters));
  EXPECT_EQ(fitted.characters, characters);
}

struct CutCase {
  std::string name;
  std::string summary;
  std::size_t prefix;
  std::size_t limit;
  std::size_t kept_runes;  // N of the notice
  std::size_t kept_bytes;
  std::size_t total;  // code points of the prefix, the kept part and the notice
};

// Checks that the summary of c is cut to its first kept_runes code points, kept_bytes
// long, with the notice for them, so that the comment has total code points.
void ExpectCut(const CutCase& c) {
  SCOPED_TRACE(c.name);
  const FittedSummary fitted = FitSummary(c.summary, c.prefix, c.limit);
  ExpectKept(fitted, c.summary, c.kept_runes, c.kept_bytes);
  const std::size_t total = c.prefix + util::CountRunes(fitted.kept) + fitted.notice.size();
  EXPECT_EQ(total, c.total);
  EXPECT_LE(total, c.limit);
}

TEST(FitSummaryTest, LeavesASummaryThatFitsWhole) {
  struct WholeCase {
    std::string summary;
    std::size_t prefix;
    std::size_t limit;
  };
  const WholeCase cases[] = {
      {"", 0, 1024},
      {"", 100, 1024},
      {std::string(1900, 'a'), 100, 2000},
      {Repeat("\xc3\xa9", 1900), 100, 2000},
      {Repeat("\xf0\x9f\x98\x80", 1024), 0, 1024},
      {Repeat("\xff", 1000) + Repeat("\xe2\x82", 12), 0, 1024},
      {std::string(65536, '\n'), 0, 65536},
  };
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(c.summary.size());
    const FittedSummary fitted = FitSummary(c.summary, c.prefix, c.limit);
    EXPECT_EQ(fitted.kept.data(), c.summary.data());
    EXPECT_EQ(fitted.kept.size(), c.summary.size());
    EXPECT_EQ(fitted.notice, "");
    EXPECT_EQ(fitted.characters, 0u);
  }
}

TEST(FitSummaryTest, NoticeNamesTheKeptAndTheSummarysCodePoints) {
  const std::string summary(100000, 'a');
  EXPECT_EQ(FitSummary(summary, 10, 2000).notice,
            "\n<p><em>Summary cut to 1906 of 100000 characters to fit the comment limit."
            "</em></p>\n");
}

// Without a line feed near the cut, the kept part is the largest count that fits
// with its notice; at most one code point short of the limit, where the count
// gains a digit.
TEST(FitSummaryTest, WithoutALineFeedKeepsTheLargestCountThatFits) {
  const CutCase cases[] = {
      {"fewer digits than the summary", std::string(100000, 'a'), 10, 2000, 1906, 1906, 2000},
      {"five digits just fit", std::string(20000, 'a'), 0, 10084, 10000, 10000, 10084},
      {"a fifth digit does not fit", std::string(20000, 'a'), 0, 10083, 9999, 9999, 10082},
      {"four digits fill the limit", std::string(20000, 'a'), 0, 10082, 9999, 9999, 10082},
      {"one code point over", Repeat("\xc3\xa9", 1901), 100, 2000, 1818, 3636, 2000},
      {"two-byte characters", Repeat("\xc3\xa9", 3000), 0, 2000, 1918, 3836, 2000},
      {"four-byte characters", Repeat("\xf0\x9f\x98\x80", 3000), 0, 2000, 1918, 7672, 2000},
      {"invalid bytes", Repeat("\xff", 3000), 0, 2000, 1918, 1918, 2000},
      {"an emoji as the last kept",
       std::string(1917, 'a') + "\xf0\x9f\x98\x80" + std::string(1082, 'a'), 0, 2000, 1918, 1921,
       2000},
      {"an emoji as the first dropped",
       std::string(1918, 'a') + "\xf0\x9f\x98\x80" + std::string(1081, 'a'), 0, 2000, 1918, 1918,
       2000},
      {"a truncated sequence across the cut",
       std::string(1917, 'a') + "\xe2\x82" + std::string(1081, 'a'), 0, 2000, 1918, 1918, 2000},
      {"no prefix", std::string(5000, 'a'), 0, 4000, 3918, 3918, 4000},
      {"a prefix", std::string(5000, 'a'), 100, 4000, 3818, 3818, 4000},
      {"a prefix that pushes it over", Repeat("\xc3\xa9", 1900), 101, 2000, 1817, 3634, 2000},
  };
  for (const CutCase& c : cases) ExpectCut(c);
}

// 5000 code points and a limit of 4000 leave room for 3918 of them, so the window
// holds the code points 1870 to 3917.
TEST(FitSummaryTest, EndsAfterTheLastLineFeedAmongTheLast2048CodePointsKept) {
  std::string lines;
  for (int i = 0; i < 875; ++i) lines.append(79, 'x').append("\n");
  const CutCase cases[] = {
      {"lines of 80", lines, 100, 65536, 65280, 65280, 65464},
      {"first of the window", WithLineFeeds(5000, {1870}), 0, 4000, 1871, 1871, 1953},
      {"just before the window", WithLineFeeds(5000, {1869}), 0, 4000, 3918, 3918, 4000},
      {"last of the window", WithLineFeeds(5000, {3917}), 0, 4000, 3918, 3918, 4000},
      {"first dropped", WithLineFeeds(5000, {3918}), 0, 4000, 3918, 3918, 4000},
      {"only before the window", WithLineFeeds(5000, {100, 1869}), 0, 4000, 3918, 3918, 4000},
      {"the last of two", WithLineFeeds(5000, {2000, 3000, 3918}), 0, 4000, 3001, 3001, 3083},
      {"a window from the start", WithLineFeeds(2000, {0}), 0, 1100, 1, 1, 80},
      {"multi-byte characters before it",
       Repeat("\xc3\xa9", 3000) + "\n" + Repeat("\xc3\xa9", 2000), 0, 4000, 3001, 6001, 3083},
  };
  for (const CutCase& c : cases) ExpectCut(c);
  EXPECT_TRUE(FitSummary(lines, 100, 65536).kept.ends_with('\n'));
}

struct ByteCutCase {
  std::string name;
  std::string summary;
  std::size_t limit;
  std::size_t kept_runes;  // N of the notice
  std::size_t kept_bytes;
  std::size_t total;  // bytes of the kept part and the notice
};

TEST(FitSummaryToBytesTest, LeavesASummaryThatFitsWhole) {
  struct WholeCase {
    std::string summary;
    std::size_t limit;
  };
  const WholeCase cases[] = {
      {"", 0},
      {std::string(5000, 'a'), 5000},
      {Repeat("\xc3\xa9", 2500), 5000},
      {Repeat("\xf0\x9f\x98\x80", 10), 1048576},
  };
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(c.summary.size());
    const FittedSummary fitted = FitSummaryToBytes(c.summary, c.limit);
    EXPECT_EQ(fitted.kept.data(), c.summary.data());
    EXPECT_EQ(fitted.kept.size(), c.summary.size());
    EXPECT_EQ(fitted.notice, "");
    EXPECT_EQ(fitted.characters, 0u);
  }
}

// The notice counts code points, so a kept part of multi-byte characters has a
// count with fewer digits than its bytes; the window for a line feed is the last
// 2048 code points kept, as for FitSummary.
TEST(FitSummaryToBytesTest, CutsAtACodePointWithinTheBytesAfterALineFeedWhereOneIsNear) {
  const ByteCutCase cases[] = {
      {"one byte over", std::string(5001, 'a'), 5000, 4918, 4918, 5000},
      {"two-byte characters", Repeat("\xc3\xa9", 3000), 4000, 1959, 3918, 4000},
      {"a two-byte character across the cut", "a" + Repeat("\xc3\xa9", 3000), 4000, 1959, 3917,
       3999},
      {"four-byte characters", Repeat("\xf0\x9f\x98\x80", 3000), 4000, 979, 3916, 3997},
      {"invalid bytes", Repeat("\xff", 3000), 2000, 1918, 1918, 2000},
      {"a line feed in the window", WithLineFeeds(5000, {3000}), 4000, 3001, 3001, 3083},
      {"a line feed just before the window", WithLineFeeds(5000, {1869}), 4000, 3918, 3918, 4000},
      {"a line feed 2048 code points but more bytes back",
       std::string(1000, 'a') + "\n" + Repeat("\xc3\xa9", 3000), 4000, 1001, 1001, 1083},
      {"room for the notice alone", Repeat("\xc3\xa9", 100), 78, 0, 0, 78},
      {"room for one byte more", Repeat("\xc3\xa9", 100), 79, 0, 0, 78},
      {"room for one character", Repeat("\xc3\xa9", 100), 80, 1, 2, 80},
  };
  for (const ByteCutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FittedSummary fitted = FitSummaryToBytes(c.summary, c.limit);
    ExpectKept(fitted, c.summary, c.kept_runes, c.kept_bytes);
    EXPECT_EQ(fitted.kept.size() + fitted.notice.size(), c.total);
  }
}

TEST(FitSummaryToBytesTest, KeepsNothingWhenTheNoticeDoesNotFit) {
  // The notice of 0 of 100 characters takes 78 bytes.
  const std::string summary = Repeat("\xc3\xa9", 100);
  for (const std::size_t limit : {0u, 1u, 77u}) {
    SCOPED_TRACE(limit);
    const FittedSummary fitted = FitSummaryToBytes(summary, limit);
    EXPECT_EQ(fitted.kept.size(), 0u);
    EXPECT_EQ(fitted.notice, "");
    EXPECT_EQ(fitted.characters, 100u);
  }
}

// For every limit up to past the summary's size, the cut text never exceeds it, never
// splits a character, and its notice names what it kept.
TEST(FitSummaryToBytesTest, NeverExceedsTheLimitNorSplitsACharacter) {
  std::string summary;
  for (int i = 0; i < 40; ++i) summary.append("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n");
  const std::size_t characters = util::CountRunes(summary);
  for (std::size_t limit = 0; limit <= summary.size() + 1; ++limit) {
    SCOPED_TRACE(limit);
    const FittedSummary fitted = FitSummaryToBytes(summary, limit);
    ASSERT_LE(fitted.kept.size() + fitted.notice.size(), limit);
    EXPECT_EQ(fitted.kept, std::string_view(summary).substr(0, fitted.kept.size()));
    EXPECT_EQ(util::ToValidUtf8(fitted.kept), fitted.kept);
    if (limit >= summary.size()) {
      EXPECT_EQ(fitted.notice, "");
    } else if (limit >= 74 + 3 + 1) {
      EXPECT_EQ(fitted.notice, ExpectedNotice(util::CountRunes(fitted.kept), characters));
    } else {
      EXPECT_EQ(fitted.notice, "");
      EXPECT_EQ(fitted.kept.size(), 0u);
    }
  }
}

}  // namespace
}  // namespace tuvo::clients
