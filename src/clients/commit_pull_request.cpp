// Looking up and choosing the open pull request whose head is a commit.
#include "clients/commit_pull_request.h"

#include <algorithm>
#include <string>

#include "logging/logger.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

// Whether pull is open, has commit as its head and merges into owner/repo.
bool CountsForCommit(const github::PullRequest& pull, std::string_view owner, std::string_view repo,
                     std::string_view commit) {
  const std::string full_name = std::string(owner) + "/" + std::string(repo);
  // The optional fields are tested before they are dereferenced, so a pull request lacking one is
  // passed over. The number is not compared here, but ChooseCommitPullRequest dereferences it
  // unchecked when it sorts and logs.
  return pull.number && pull.state == "open" && pull.head_sha &&
         util::ToLowerAscii(*pull.head_sha) == util::ToLowerAscii(commit) && pull.base_full_name &&
         util::ToLowerAscii(*pull.base_full_name) == util::ToLowerAscii(full_name);
}

}  // namespace

std::optional<github::PullRequest> ChooseCommitPullRequest(
    const std::vector<github::PullRequest>& pulls, std::string_view owner, std::string_view repo,
    std::string_view commit) {
  // Pointers into pulls, which outlives this call; the one pull request chosen is copied on
  // return.
  std::vector<const github::PullRequest*> counted;
  for (const github::PullRequest& pull : pulls) {
    if (CountsForCommit(pull, owner, repo, commit)) counted.push_back(&pull);
  }
  if (counted.empty()) return std::nullopt;
  // Sorted in full and not just searched for the minimum, because the log line lists the numbers
  // in ascending order: 15, 12 and 40 are logged as "12 15 40" and 12 is returned.
  std::sort(counted.begin(), counted.end(),
            [](const github::PullRequest* a, const github::PullRequest* b) {
              return *a->number < *b->number;
            });
  if (counted.size() > 1) {
    std::vector<std::string> numbers;
    for (const github::PullRequest* pull : counted)
      numbers.push_back(std::to_string(*pull->number));
    logging::Info("several open pull requests for commit, commenting on the lowest number",
                  {{"commit", commit}, {"numbers", util::Join(numbers, " ")}});
  }
  return *counted.front();
}

util::Result<std::optional<github::PullRequest>> FindCommitPullRequest(github::GithubClient& client,
                                                                       std::string_view owner,
                                                                       std::string_view repo,
                                                                       std::string_view commit) {
  util::Result<std::vector<github::PullRequest>> pulls =
      client.ListCommitPullRequests(owner, repo, commit);
  // A failed lookup stays an error, so a caller can tell it from a lookup that worked and found no
  // pull request that counts, which is a success holding nullopt.
  if (!pulls.ok()) return pulls.error();
  return ChooseCommitPullRequest(pulls.value(), owner, repo, commit);
}

}  // namespace tuvo::clients
