#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clients/github/client.h"
#include "util/error.h"

namespace tuvo::clients {

// The issue whose comments are written.
struct CommentTarget {
  std::string_view owner;
  std::string_view repo;
  std::int64_t number = 0;
};

// The first line of every comment body of key: "<!-- tuvo-eval:comment key=KEY -->".
std::string CommentMarker(std::string_view key);

// The second line of a comment body for commit: "<!-- tuvo-eval:commit=COMMIT -->".
std::string CommitLine(std::string_view commit);

// The commit that line records when it is a CommitLine of 40 or 64
// hexadecimal digits, in lower case; else none.
std::optional<std::string> RecordedCommit(std::string_view line);

// A run for an older commit than the pull request's head.
struct OutdatedRun {
  std::string_view commit;  // the run's
  std::string head;         // the pull request's head, in lower case
};

// Whether a comment by login and id belongs to identity: by id when identity has
// one, else by login.
bool IsOwnComment(const github::Identity& identity, const std::optional<std::string>& login,
                  const std::optional<std::int64_t>& id);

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
