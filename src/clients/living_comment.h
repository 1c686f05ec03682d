#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "clients/comment_pages.h"
#include "clients/commit_line.h"
#include "clients/github/client.h"
#include "util/error.h"

namespace tuvo::clients {

// The first line of every comment body of key: "<!-- tuvo-eval:comment key=KEY -->".
std::string CommentMarker(std::string_view key);

// Makes body the one comment of marker on the issue: updates the oldest comment
// that is marked, the token's own (author's, when given, else learned from the
// token) and not minimized, or creates one and then gives way to an older one
// that a concurrent run created; logs what it did. For an outdated run, a
// comment that records the head commit is left as it is.
util::Status WriteLivingComment(github::GithubClient& client, const CommentTarget& target,
                                std::string_view marker, std::string_view body,
                                const std::optional<std::string>& author,
                                const std::optional<OutdatedRun>& outdated = std::nullopt);

}  // namespace tuvo::clients
