// The JSON string form: each class of character, and the size and the
// piecewise writer agreeing with AppendJsonString at every buffer size.
#include "util/json_string.h"

#include <gtest/gtest.h>

#include <random>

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

// The form as JsonStringWriter writes it, capacity bytes at a time.
std::string Streamed(std::string_view text, std::size_t capacity) {
  JsonStringWriter writer(text);
  std::string out;
  std::string buffer(capacity, '\0');
  while (const std::size_t n = writer.Write(buffer.data(), capacity)) {
    EXPECT_LE(n, capacity);
    out.append(buffer, 0, n);
  }
  EXPECT_EQ(writer.Write(buffer.data(), capacity), 0u) << "the end must stay the end";
  return out;
}

// Texts that put every kind of piece at every offset of a small buffer: each
// escape and each multi-byte sequence, cut or whole, after plain runs.
std::vector<std::string> StreamingTexts() {
  std::vector<std::string> texts = {
      "", "x", std::string("\0", 1), "\xe2\x80\xa8", "\xf0\x9f\x98\x80", "\xe2\x82"};
  std::string mixed;
  for (const std::string piece : {"ab", "\"", "\\", "\n", "\x01", "\xff", "\xc3\xa9",
                                  "\xe2\x80\xa9", "\xf0\x9f\x98\x80", "\xe2\x82", "\x7f"}) {
    mixed += piece;
    mixed += "cde";
  }
  texts.push_back(mixed);
  // Each byte next to the class boundaries, at every offset of an eight-byte word
  // within a long plain run.
  for (const char c :
       {'\x1f', '\x20', '\x21', '"', '\x23', '[', '\\', ']', '\x7f', '\x80', '\xff', '\0'}) {
    for (std::size_t offset = 0; offset < 17; ++offset) {
      texts.push_back(std::string(offset, 'a') + c + std::string(20, 'b'));
    }
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20; ++i) {
    std::string noise;
    for (int j = 0; j < 200; ++j) noise += static_cast<char>(byte(random));
    texts.push_back(noise);
  }
  return texts;
}

TEST(JsonStringTest, TheWriterAndTheSizeAgreeWithAppendInEveryBufferSize) {
  for (const std::string& text : StreamingTexts()) {
    const std::string whole = Json(text);
    EXPECT_EQ(JsonStringSize(text), whole.size()) << text;
    for (const std::size_t capacity : {1, 2, 3, 5, 6, 7, 64, 100000}) {
      EXPECT_EQ(Streamed(text, capacity), whole) << "capacity " << capacity << ": " << text;
    }
  }
}

TEST(JsonStringTest, AppendsToWhatIsThere) {
  std::string out = "{";
  AppendJsonString(out, "k");
  EXPECT_EQ(out, R"({"k")");
}

}  // namespace
}  // namespace tuvo::util
