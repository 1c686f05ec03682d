#pragma once

// Filling a paragraph's words into lines at a width by the least total
// score, and that score.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuvo::cmdline {

// A wide unsigned integer, so that squares of 64-bit widths and their sums stay exact.
__extension__ using Wide = unsigned __int128;

// The score of a break sequence: overflow first, then rest; compared in that order.
struct FillScore {
  Wide overflow = 0;  // squared columns by which lines exceed the width
  Wide rest = 0;      // squared trailing space of non-last lines, plus punctuation penalties

  friend bool operator==(const FillScore&, const FillScore&) = default;
  friend auto operator<=>(const FillScore&, const FillScore&) = default;
};

// The total score of lines (each a run of words joined by single blanks) at a
// width of at least 1; sums saturate instead of wrapping.
FillScore ScoreLines(const std::vector<std::string>& lines, std::int64_t width);

// The words of text broken into lines at width by the least total score (0 counts
// as 80, a negative width means one line); a text without words gives one empty line.
std::vector<std::string> FillParagraph(std::string_view text, std::int64_t width);

}  // namespace tuvo::cmdline
