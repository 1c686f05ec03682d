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

}  // namespace
}  // namespace tuvo::util
