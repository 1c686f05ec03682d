#pragma once

// Update mode: one comment per pull request and key, kept up to date.
#include <optional>
#include <string>
#include <string_view>

#include "clients/comment_target.h"
#include "clients/github/client.h"
#include "clients/outdated_run.h"
#include "util/error.h"

namespace tuvo::clients {

// Makes body the one comment of marker on the issue: updates the oldest comment
// that is marked, the token's own (author's, when given, else learned from the
// token) and not minimized, or creates one and then gives way to an older one
// that a concurrent run created; logs what it did. For an outdated run, a
// comment that records the head commit is left as it is.
util::Status WriteInUpdateMode(github::GithubClient& client, const CommentTarget& target,
                               std::string_view marker, std::string_view body,
                               const std::optional<std::string>& author,
                               const std::optional<OutdatedRun>& outdated = std::nullopt);

}  // namespace tuvo::clients
