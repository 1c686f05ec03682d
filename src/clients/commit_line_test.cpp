// The commit line: written for a commit, and read back only when whole.
#include "clients/commit_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace tuvo::clients {
namespace {

TEST(RecordedCommitTest, ReadsOnlyAWholeCommitLine) {
  const std::string sha1 = "e83c5163316f89bfbde7d9ab23ca2e25604af290";
  // Any hexadecimal digit repeated 64 times will do, because reading back checks the length and
  // the digits, not whether such a commit exists.
  const std::string sha256(64, 'c');
  EXPECT_EQ(CommitLine(sha1), "<!-- tuvo-eval:commit=" + sha1 + " -->");
  // The near misses each break one rule: 39 digits, 41 digits, 40 characters of which the last is
  // no hexadecimal digit, a space outside the line, no digits, and no space before the closing
  // "-->".
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {CommitLine(sha1), sha1},
      {CommitLine(sha256), sha256},
      {CommitLine("E83C5163316F89BFBDE7D9AB23CA2E25604AF290"), sha1},
      {"", std::nullopt},
      {CommitLine(sha1.substr(1)), std::nullopt},
      {CommitLine(sha1 + "0"), std::nullopt},
      {CommitLine(sha1.substr(1) + "g"), std::nullopt},
      {" " + CommitLine(sha1), std::nullopt},
      {CommitLine(sha1) + " ", std::nullopt},
      {"<!-- tuvo-eval:commit= -->", std::nullopt},
      {"<!-- tuvo-eval:commit=" + sha1 + "-->", std::nullopt},
  };
  for (const auto& [line, commit] : cases) EXPECT_EQ(RecordedCommit(line), commit) << line;
}

}  // namespace
}  // namespace tuvo::clients
