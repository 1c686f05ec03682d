// Breaking a paragraph into lines by dynamic programming over the scores of
// its lines.
#include "cmdline/fill.h"

#include <cstddef>
#include <limits>
#include <span>

#include "util/text.h"

namespace tuvo::cmdline {
namespace {

constexpr std::int64_t kDefaultWidth = 80;
constexpr Wide kPunctuationPenalty = 64;
constexpr Wide kWideMax = std::numeric_limits<Wide>::max();

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && util::IsSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !util::IsSpace(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

Wide SaturatingAdd(Wide a, Wide b) { return a > kWideMax - b ? kWideMax : a + b; }

FillScore Add(const FillScore& a, const FillScore& b) {
  return {SaturatingAdd(a.overflow, b.overflow), SaturatingAdd(a.rest, b.rest)};
}

Wide Square(std::uint64_t x) { return static_cast<Wide>(x) * x; }

// The score of one line of length n whose last character is last_char, at width >= 1.
FillScore LineScore(std::uint64_t n, std::uint64_t width, bool is_last, char last_char) {
  const bool punctuated =
      last_char == '.' || last_char == ',' || last_char == ':' || last_char == ';';
  const Wide penalty = punctuated ? 0 : kPunctuationPenalty;
  if (n > width) return {Square(n - width), penalty};
  if (is_last) return {0, 0};
  return {0, Square(width - n) + penalty};
}

// The line of words begin to end, joined by single blanks.
std::string Line(const std::vector<std::string_view>& words, std::size_t begin, std::size_t end) {
  return util::Join(std::span(words).subspan(begin, end - begin), " ");
}

}  // namespace

FillScore ScoreLines(const std::vector<std::string>& lines, std::int64_t width) {
  FillScore total;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const char last_char = line.empty() ? '\0' : line.back();
    total = Add(total, LineScore(line.size(), static_cast<std::uint64_t>(width),
                                 k + 1 == lines.size(), last_char));
  }
  return total;
}

std::vector<std::string> FillParagraph(std::string_view text, std::int64_t width) {
  const std::vector<std::string_view> words = Words(text);
  if (words.empty()) return {""};
  if (width < 0) return {Line(words, 0, words.size())};
  const std::uint64_t w = static_cast<std::uint64_t>(width == 0 ? kDefaultWidth : width);

  // best[i] is the least score of words i..m-1 and next[i] the end of its first line,
  // computed from the back. On equal scores the longer first line wins, so among
  // all optimal sequences the one whose lines, from the first on, end as late as
  // possible is taken.
  const std::size_t m = words.size();
  std::vector<FillScore> best(m + 1);
  std::vector<std::size_t> next(m + 1, m);
  for (std::size_t i = m; i-- > 0;) {
    bool found = false;
    std::uint64_t n = 0;
    for (std::size_t j = i; j < m; ++j) {
      n += (j > i ? 1 : 0) + words[j].size();
      const FillScore candidate = Add(LineScore(n, w, j + 1 == m, words[j].back()), best[j + 1]);
      if (!found || candidate <= best[i]) {
        best[i] = candidate;
        next[i] = j + 1;
        found = true;
      }
      // Once a line is too long, adding words to it only raises its overflow by
      // more than a separate line for those words could, so longer lines lose.
      if (n > w) break;
    }
  }

  std::vector<std::string> lines;
  for (std::size_t i = 0; i < m; i = next[i]) lines.push_back(Line(words, i, next[i]));
  return lines;
}

}  // namespace tuvo::cmdline
