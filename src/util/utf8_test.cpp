// ToValidUtf8 and CountRunes: valid text kept, each invalid byte replaced or
// counted on its own.
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace tuvo::util {
namespace {

// Feeds valid, truncated and out-of-range byte sequences to ToValidUtf8 and CountRunes, which both
// step through a text with DecodeRune and so must agree on what one invalid byte is.
TEST(Utf8Test, ReplacesEachInvalidByteAndKeepsValidText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ascii", "ascii"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(ToValidUtf8(input), expected) << input;
}

TEST(Utf8Test, CountsEachCodePointAndEachInvalidByteAsOne) {
  // A rejected lead byte uses up only itself, and the continuation bytes after it then fail one by
  // one: the surrogate ED A0 80 counts 3, the cut-off E2 82 counts 2.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"ascii", 5},
      {"a\nb", 3},
      {"\xc3\xa9t\xc3\xa9", 3},
      {"\xf0\x9f\x98\x80", 1},
      {"\xe2\x82\xac\xf4\x8f\xbf\xbf", 2},
      {"a\xffz", 3},
      {"\xe2\x82", 2},
      {"\xc3", 1},
      {"\xc0\xaf", 2},
      {"\xed\xa0\x80", 3},
      {"\xf4\x90\x80\x80", 4},
      {"\xf0\x9f\x98", 3},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(CountRunes(input), expected) << input;
}

}  // namespace
}  // namespace tuvo::util
