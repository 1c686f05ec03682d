// Quote and IsPrintableRune: the form of each class of character, and the
// edges of the printable ranges.
#include "util/quote.h"

#include <gtest/gtest.h>

namespace tuvo::util {
namespace {

TEST(QuoteTest, WritesEachClassOfCharacterAsSpecified) {
  // The text with a zero byte gives its length, or it would end up empty. A cut sequence is
  // escaped byte by byte, and the "z" after it survives. A correctly encoded U+FFFD stays as it
  // is, unlike an invalid byte.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"run", R"("run")"},
      {"./run evals.sh", R"("./run evals.sh")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f", 3), R"("\x00\x01\x1f")"},
      {"\x7f", R"("\x7f")"},
      {"\xff", R"("\xff")"},
      {"a\xe2\x82z", R"("a\xe2\x82z")"},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space is not printable
      {"\xc2\xad", R"("\u00ad")"},              // soft hyphen (format character)
      {"\xe2\x80\xa8", R"("\u2028")"},          // line separator
      {"\xef\xbb\xbf", R"("\ufeff")"},          // byte order mark
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (format character)
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(Quote(input), expected) << input;
}

TEST(QuoteTest, PrintableTableCoversRangeEdges) {
  EXPECT_TRUE(IsPrintableRune(' '));
  EXPECT_TRUE(IsPrintableRune('~'));
  // The first value that the ASCII shortcut leaves to the table.
  EXPECT_FALSE(IsPrintableRune(0x7F));
  EXPECT_FALSE(IsPrintableRune(0x9F));
  EXPECT_TRUE(IsPrintableRune(0xA1));
  EXPECT_FALSE(IsPrintableRune(0xE000));  // private use
  EXPECT_FALSE(IsPrintableRune(0x10FFFF));
}

}  // namespace
}  // namespace tuvo::util
