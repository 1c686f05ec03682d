// EditDistance and WithSuggestion: edits counted over code points, and close
// candidates appended in their order.
#include "cmdline/suggest.h"

#include <gtest/gtest.h>

namespace tuvo::cmdline {
namespace {

TEST(SuggestTest, CountsEditsOverCodePoints) {
  EXPECT_EQ(EditDistance("", ""), 0u);
  // Swapped neighbours cost two edits, as there is no transposition step; that is still within the
  // suggestion limit.
  EXPECT_EQ(EditDistance("--hlep", "--help"), 2u);
  // One dash is deleted and "v" becomes "h", which is why "--v" also suggests "-h" below.
  EXPECT_EQ(EditDistance("--v", "-h"), 2u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
  // "é" is one character, so one substitution, not two.
  EXPECT_EQ(EditDistance("caf\xc3\xa9", "cafe"), 1u);
  EXPECT_EQ(EditDistance("\xff", "\xfe"), 1u);
}

TEST(SuggestTest, AppendsCloseCandidatesInTheirOrder) {
  const std::vector<std::string> flags = {"--help", "-h", "--version", "--result-location"};
  // "--foo" is three characters longer than "-h", so it already lies beyond the limit of two
  // edits.
  const std::tuple<std::string, std::vector<std::string>, std::string> cases[] = {
      {"--verison", flags, "base, did you mean \"--version\"?"},
      {"--v", flags, "base, did you mean one of \"-h\", \"--version\"?"},
      {"--h", flags, "base, did you mean one of \"--help\", \"-h\"?"},
      {"--result", flags, "base, did you mean \"--result-location\"?"},
      {"--foo", flags, "base"},
      {"", {"custom"}, "base, did you mean \"custom\"?"},
      {"run", {"custom"}, "base"},
      {"x", {}, "base"},
  };
  for (const auto& [typed, candidates, expected] : cases) {
    EXPECT_EQ(WithSuggestion("base", typed, candidates), expected) << typed;
  }
}

}  // namespace
}  // namespace tuvo::cmdline
