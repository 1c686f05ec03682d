// ChooseCommitPullRequest: which of a commit's pull requests a run comments on.
#include "clients/commit_pull_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tuvo::clients {
namespace {

using github::PullRequest;

const std::string kCommit = "e83c5163316f89bfbde7d9ab23ca2e25604af290";

// An open pull request of number into octo-org/evals whose head is kCommit.
PullRequest Open(std::int64_t number) {
  return PullRequest{number, "open", kCommit, "octo-org/evals"};
}

// Each rejected pull request differs from Open's in a single field, so it tests one condition of
// the choice alone. Closed, other_head and fork_base have numbers below 9, so if one of them were
// wrongly counted, it would be chosen over Open(9) and the case would fail.
TEST(ChooseCommitPullRequestTest, TakesTheLowestNumberOfTheOpenOnesWithTheCommitAsHead) {
  PullRequest closed = Open(3);
  closed.state = "closed";
  PullRequest other_head = Open(4);
  other_head.head_sha = std::string(40, 'a');
  PullRequest fork_base = Open(5);
  fork_base.base_full_name = "someone/evals";
  PullRequest no_number = Open(1);
  no_number.number.reset();
  PullRequest no_head = Open(2);
  no_head.head_sha.reset();
  // The choice is called with lower-case names and commit, so this one counts only if both
  // comparisons ignore case.
  PullRequest upper_case = Open(15);
  upper_case.head_sha = "E83C5163316F89BFBDE7D9AB23CA2E25604AF290";
  upper_case.base_full_name = "Octo-Org/Evals";

  struct Case {
    const char* name;
    std::vector<PullRequest> pulls;
    std::optional<std::int64_t> chosen;
  };
  const Case cases[] = {
      {"none listed", {}, std::nullopt},
      {"one", {Open(42)}, 42},
      {"the lowest of several, whatever the order", {Open(15), Open(12), Open(40)}, 12},
      {"none that counts", {closed, other_head, fork_base, no_number, no_head}, std::nullopt},
      {"the one that counts among others", {closed, other_head, Open(9), fork_base}, 9},
      {"names and hex compared without case", {upper_case}, 15},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::optional<PullRequest> chosen =
        ChooseCommitPullRequest(test.pulls, "octo-org", "evals", kCommit);
    // Stops the test on a mismatch, so the number is compared below only when both sides have a
    // value or neither does.
    ASSERT_EQ(chosen.has_value(), test.chosen.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->number, test.chosen);
    }
  }
}

}  // namespace
}  // namespace tuvo::clients
