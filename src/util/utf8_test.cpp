#include "util/utf8.h"

#include <gtest/gtest.h>

namespace tuvo::util {
namespace {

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

TEST(Utf8Test, CountsCodePoints) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("h\xc3\xa9llo"), 5u);
  EXPECT_EQ(RuneCount("\xff\xff"), 2u);
}

TEST(Utf8Test, EncodesEveryLength) {
  std::string out;
  for (char32_t rune : {U'a', U'\u00e9', U'\u4e2d', U'\U0001F600'}) AppendUtf8(out, rune);
  EXPECT_EQ(out, "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace tuvo::util
