// Edit distance over code points, and the "did you mean" ending it picks
// candidates for.
#include "cmdline/suggest.h"

#include <algorithm>
#include <numeric>

#include "util/quote.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tuvo::cmdline {
namespace {

// The code points of text; an invalid byte stands for itself as one unit.
std::vector<char32_t> Runes(std::string_view text) {
  std::vector<char32_t> runes;
  for (std::size_t pos = 0; pos < text.size();) {
    const util::DecodedRune decoded = util::DecodeRune(text, pos);
    // Code points end at 0x10FFFF, so the offset keeps an invalid byte from matching a real
    // character or a different invalid byte.
    runes.push_back(decoded.rune == util::kInvalidRune
                        ? 0x110000 + static_cast<unsigned char>(text[pos])
                        : decoded.rune);
    pos += decoded.size;
  }
  return runes;
}

bool IsClose(std::string_view typed, std::string_view candidate) {
  // The prefix test admits abbreviations beyond the edit limit: "--result" is nine edits from
  // "--result-location". An empty typed word is a prefix of every candidate.
  return candidate.substr(0, typed.size()) == typed || EditDistance(typed, candidate) <= 2;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::vector<char32_t> left = Runes(a);
  const std::vector<char32_t> right = Runes(b);
  // One row of the Levenshtein table at a time.
  std::vector<std::size_t> row(right.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= left.size(); ++i) {
    // Saves the previous row's value at j - 1, which row[j - 1] no longer holds once the inner
    // loop has overwritten it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= right.size(); ++j) {
      const std::size_t above = row[j];
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1, diagonal + (left[i - 1] == right[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[right.size()];
}

std::string WithSuggestion(std::string base, std::string_view typed,
                           const std::vector<std::string>& candidates) {
  std::vector<std::string> close;
  for (const std::string& candidate : candidates) {
    if (IsClose(typed, candidate)) close.push_back(util::Quote(candidate));
  }
  if (close.empty()) return base;
  if (close.size() == 1) return base + ", did you mean " + close[0] + "?";
  return base + ", did you mean one of " + util::Join(close, ", ") + "?";
}

}  // namespace tuvo::cmdline
