// PathSegment: all but unreserved characters encoded, "." and ".." whole.
#include "clients/http/path_segment.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tuvo::clients::http {
namespace {

// Checks PathSegment against a table of inputs and expected segments; escapes are uppercase hex,
// one per byte, so a two-byte UTF-8 character gives two.
TEST(PathSegmentTest, EncodesEverythingButUnreservedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"octo-org_1.x~", "octo-org_1.x~"},
      {"a/b?c#d%e f", "a%2Fb%3Fc%23d%25e%20f"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"\xc3\xa9", "%C3%A9"},
      {"+:@", "%2B%3A%40"},
  };
  // A mismatch doesn't end the loop, so later cases still run; the streamed input tells which one
  // failed.
  for (const auto& [text, segment] : cases) EXPECT_EQ(PathSegment(text), segment) << text;
}

}  // namespace
}  // namespace tuvo::clients::http
