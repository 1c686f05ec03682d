// ReplaceAll: each occurrence replaced left to right, never overlapping.
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvo::util {
namespace {

// Runs ReplaceAll over a table of texts and compares each whole result.
TEST(ReplaceAllTest, ReplacesEachOccurrenceLeftToRightWithoutOverlap) {
  struct Case {
    std::string text;
    std::string from;
    std::string to;
    std::string replaced;
  };
  // In "aaa" the match at 0 moves the search to 2, where one "a" is left, hence "ba". The "token!"
  // row shows that inserted text is not searched again.
  const Case cases[] = {
      {"a token and a token", "token", "[REDACTED]", "a [REDACTED] and a [REDACTED]"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "abc", "", ""},
      {"xtokenx", "token", "token!", "xtoken!x"},
      {"no match", "zz", "y", "no match"},
      {"unchanged", "", "y", "unchanged"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.replaced) << c.text << " / " << c.from;
  }
}

}  // namespace
}  // namespace tuvo::util
