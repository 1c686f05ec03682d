#pragma once

// The pull request of a commit, for a build that knows its commit and no pull-request address.
#include <optional>
#include <string_view>
#include <vector>

#include "clients/github/client.h"
#include "clients/github/resources.h"
#include "util/error.h"

namespace tuvo::clients {

// The pull request among pulls that a run for commit comments on: the open one
// whose head is commit and whose base repository is owner/repo (names compared
// without case), the lowest number when several are, which is logged; none when
// no pull request is.
std::optional<github::PullRequest> ChooseCommitPullRequest(
    const std::vector<github::PullRequest>& pulls, std::string_view owner, std::string_view repo,
    std::string_view commit);

// The pull request of owner/repo that a run for commit comments on, looked up
// through client and chosen as ChooseCommitPullRequest does; none when there is
// no such pull request; or the error of the lookup.
util::Result<std::optional<github::PullRequest>> FindCommitPullRequest(github::GithubClient& client,
                                                                       std::string_view owner,
                                                                       std::string_view repo,
                                                                       std::string_view commit);

}  // namespace tuvo::clients
