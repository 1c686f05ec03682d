#include "util/json_string.h"

#include <gtest/gtest.h>

namespace tuvo::util {
namespace {

std::string Json(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

struct JsonCase {
  std::string input;
  std::string expected;
};

TEST(JsonStringTest, WritesEachClassOfCharacterAsSpecified) {
  const JsonCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x1f\x08\x0c", R"("\u001f\u0008\u000c")"},
      {"\x7f", "\"\x7f\""},
      {"\xff", R"("\ufffd")"},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xe2\x80\xa9", R"("\u2029")"},
      {"<>&/", R"("<>&/")"},
      // Each byte of a truncated or surrogate sequence is replaced on its own.
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const JsonCase& c : cases) EXPECT_EQ(Json(c.input), c.expected) << c.input;
}

TEST(JsonStringTest, AppendsToWhatIsThere) {
  std::string out = "{";
  AppendJsonString(out, "k");
  EXPECT_EQ(out, R"({"k")");
}

}  // namespace
}  // namespace tuvo::util
