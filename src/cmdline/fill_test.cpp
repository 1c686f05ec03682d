// FillParagraph and ScoreLines: breaks at the least score, the special widths,
// and agreement with an exhaustive search of every break sequence.
#include "cmdline/fill.h"

#include <gtest/gtest.h>

#include <limits>

namespace tuvo::cmdline {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kLocationHelp =
    "Location for file with eval result artifacts ($EVALS_RESULT_LOCATION)";
constexpr std::string_view kCmdHelp =
    "command to run eval. eg: tuvo-eval default <eval command to run>";

TEST(FillParagraphTest, BreaksAtTheLeastTotalScore) {
  struct Case {
    std::string_view text;
    std::int64_t width;
    Lines lines;
  };
  // At width 5 "verylongword" alone is 7 columns over and costs 49 in overflow; with "a" in front
  // it would be 9 over and cost 81, so it stands alone.
  const Case cases[] = {
      {kLocationHelp,
       31,
       {"Location for file with", "eval result artifacts", "($EVALS_RESULT_LOCATION)"}},
      {kCmdHelp, 20, {"command to run eval.", "eg: tuvo-eval", "default <eval", "command to run>"}},
      {kLocationHelp,
       61,
       {"Location for file with eval result artifacts", "($EVALS_RESULT_LOCATION)"}},
      {kLocationHelp, 69, {std::string(kLocationHelp)}},
      // A word longer than the width stands alone rather than drag others over.
      {"a verylongword b", 5, {"a", "verylongword", "b"}},
      {"abcdefgh", 3, {"abcdefgh"}},
      // Runs of white space collapse to one blank.
      {"  one \t two\n\nthree  ", 80, {"one two three"}},
      {"one two three", 1, {"one", "two", "three"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FillParagraph(c.text, c.width), c.lines) << c.text << " @" << c.width;
}

// Greedy filling packs "eval" into the first line and leaves a short second one. Squaring the free
// space makes such uneven lines cost more than two similar ones.
TEST(FillParagraphTest, ScoresBeatTheGreedyBreaks) {
  const Lines best = {"Location for file with", "eval result artifacts",
                      "($EVALS_RESULT_LOCATION)"};
  const Lines greedy = {"Location for file with eval", "result artifacts",
                        "($EVALS_RESULT_LOCATION)"};
  // Lengths 22 and 21 leave 9 and 10 columns: 81 + 64 + 100 + 64 = 309. The last line fits and
  // costs nothing.
  EXPECT_EQ(ScoreLines(best, 31), (FillScore{0, 309}));
  // Lengths 27 and 16 leave 4 and 15 columns: 16 + 64 + 225 + 64 = 369.
  EXPECT_EQ(ScoreLines(greedy, 31), (FillScore{0, 369}));
  // The first line is 5 over, giving 25 in overflow, and still pays the 64 for not ending in
  // punctuation.
  EXPECT_EQ(ScoreLines({"abcdefgh", "ab"}, 3), (FillScore{25, 64}));
  // The full stop saves the penalty, so just the 2 free columns count, squared.
  EXPECT_EQ(ScoreLines({"ab.", "ab"}, 5), (FillScore{0, 4}));
}

TEST(FillParagraphTest, SpecialWidths) {
  const std::string_view long_text =
      "Run LLM evals with various platforms like braintrust, langsmith etc... and then some more "
      "words so that the text no longer fits on one line of eighty columns";
  EXPECT_EQ(FillParagraph(long_text, 0), FillParagraph(long_text, 80));
  EXPECT_GT(FillParagraph(long_text, 0).size(), 1u);
  // The smallest value guards the early return for negative widths: cast to unsigned, it would
  // become a huge limit instead.
  const std::int64_t no_limit[] = {-1, -80, std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t width : no_limit) {
    const Lines lines = FillParagraph(long_text, width);
    ASSERT_EQ(lines.size(), 1u) << width;
    EXPECT_EQ(lines[0], std::string(long_text)) << width;
  }
  // A last line that fits costs 0 however much room is left, so one line wins even at the largest
  // width.
  EXPECT_EQ(FillParagraph(long_text, std::numeric_limits<std::int64_t>::max()),
            Lines{std::string(long_text)});
}

TEST(FillParagraphTest, TextWithoutWordsGivesOneEmptyLine) {
  for (std::string_view text : {"", " ", " \t\n\r\v\f "}) {
    for (std::int64_t width : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{10}}) {
      EXPECT_EQ(FillParagraph(text, width), Lines{""});
    }
  }
}

// All ways of breaking words into lines, each as the list of its lines.
std::vector<Lines> AllBreaks(const std::vector<std::string>& words) {
  std::vector<Lines> all;
  // Needs at least one word, since 0 - 1 would wrap. Each gap doubles the result, so 11 words give
  // 1024 sequences.
  const std::size_t gaps = words.size() - 1;
  // Mask 0 is the single unbroken line. With three words, mask 1 breaks before the last word and
  // mask 2 before the second.
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << gaps); ++mask) {
    Lines lines = {words[0]};
    for (std::size_t k = 1; k < words.size(); ++k) {
      // A set bit breaks before word k; bits are read from the top so that the
      // enumeration runs from later to earlier first breaks.
      if (mask & (std::uint64_t{1} << (gaps - k))) {
        lines.push_back(words[k]);
      } else {
        lines.back() += " " + words[k];
      }
    }
    all.push_back(std::move(lines));
  }
  return all;
}

// Vectors compare element by element from the front, so the greater list of lengths belongs to the
// sequence with the longer line at the first difference.
std::vector<std::size_t> LineLengths(const Lines& lines) {
  std::vector<std::size_t> lengths;
  for (const std::string& line : lines) lengths.push_back(line.size());
  return lengths;
}

// Against every break sequence: the filler's score is the least, and of the least
// it takes the one whose lines are longest from the first line on.
TEST(FillParagraphTest, MatchesExhaustiveSearchWithLongerEarlyLinesOnTies) {
  const std::vector<std::string> texts = {
      std::string(kLocationHelp),
      std::string(kCmdHelp),
      "Run LLM evals with various platforms like braintrust, langsmith etc...",
      "aa bb cc dd ee ff gg hh ii jj",
      "x, yyyyyyyyyyyy; z: w. vvvvvvvvvvvvvvvvvvvv u t",
  };
  for (const std::string& text : texts) {
    std::vector<std::string> words;
    // A negative width gives one line with single blanks, which makes splitting at each blank
    // enough to recover the words.
    for (const std::string& line : FillParagraph(text, -1)) {
      std::size_t start = 0;
      while (start <= line.size()) {
        // After the last word find returns npos, which min cuts to the line's size; start then
        // passes the end and the loop stops.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        start = end + 1;
      }
    }
    // The range runs past the longest text, which is 70 characters, so it covers both one-letter
    // columns and text that needs no break.
    for (std::int64_t width = 1; width <= 75; ++width) {
      const Lines got = FillParagraph(text, width);
      Lines want;
      FillScore want_score;
      for (const Lines& candidate : AllBreaks(words)) {
        const FillScore score = ScoreLines(candidate, width);
        // No candidate is empty, so want.empty() holds for the first one alone and want_score is
        // not read before it is set.
        if (want.empty() || score < want_score ||
            (score == want_score && LineLengths(candidate) > LineLengths(want))) {
          want = candidate;
          want_score = score;
        }
      }
      EXPECT_EQ(got, want) << text << " @" << width;
    }
  }
}

}  // namespace
}  // namespace tuvo::cmdline
