// CommentBody: the compact object in the JSON string form at every read size,
// and a rewind that starts it again.
#include "clients/github/comment_body.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace tuvo::clients::github {
namespace {

// The whole body as the transport reads it, capacity bytes at a time; checks
// that it matches the announced size.
std::string ReadBody(http::BodySource& body, std::size_t capacity) {
  std::string out;
  std::string buffer(capacity, '\0');
  while (const std::size_t n = body.Read(buffer.data(), capacity)) out.append(buffer, 0, n);
  EXPECT_EQ(out.size(), body.size());
  return out;
}

TEST(CommentBodyTest, WritesTheCompactObjectInTheJsonStringForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"<b>R&D</b>\n\"x\"\\", "{\"body\":\"<b>R&D</b>\\n\\\"x\\\"\\\\\"}\n"},
      {"a\xff"
       "b\x01/",
       "{\"body\":\"a\\ufffdb\\u0001/\"}\n"},
      {"", "{\"body\":\"\"}\n"},
  };
  for (const auto& [text, expected] : cases) {
    // Buffers smaller than the fixed head and tail, and one that takes all at once.
    for (const std::size_t capacity : {1, 3, 9, 4096}) {
      EXPECT_EQ(ReadBody(*CommentBody(text), capacity), expected) << capacity << ": " << text;
    }
  }
}

// A redirect that keeps the body (307, 308) sends it again from its first byte.
TEST(CommentBodyTest, RewindStartsTheBodyAgain) {
  const std::shared_ptr<http::BodySource> body = CommentBody("r\xc3\xa9sum\xc3\xa9 \"1\"");
  char buffer[5];
  ASSERT_EQ(body->Read(buffer, sizeof buffer), sizeof buffer);
  body->Rewind();
  EXPECT_EQ(ReadBody(*body, 7), "{\"body\":\"r\xc3\xa9sum\xc3\xa9 \\\"1\\\"\"}\n");
}

}  // namespace
}  // namespace tuvo::clients::github
