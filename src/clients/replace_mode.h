#pragma once

// Replace mode: a new comment each run, the older ones of its key hidden as
// outdated.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "clients/comment_target.h"
#include "clients/github/client.h"
#include "clients/outdated_run.h"
#include "util/error.h"

namespace tuvo::clients {

// The most older comments one run tries to hide.
inline constexpr std::size_t kMaxHiddenPerRun = 20;

// Posts body as a new comment of marker on the issue, then hides as outdated
// the older comments of marker that are the token's own (author's, when given,
// else the new comment's author's) and not hidden yet, newest first and at
// most kMaxHiddenPerRun; a hide that fails is logged as a warning and does not
// fail the step. A POST whose answer was lost is looked for in the list, by
// its body and the service's clock, before it is sent again. An outdated run
// posts nothing when a visible own comment records the head commit, and hides
// its own comment when such a comment turns up older than it.
util::Status WriteInReplaceMode(github::GithubClient& client, const CommentTarget& target,
                                std::string_view marker, std::string_view body,
                                const std::optional<std::string>& author,
                                const std::optional<OutdatedRun>& outdated = std::nullopt);

}  // namespace tuvo::clients
