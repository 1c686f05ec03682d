#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clients/rest_client.h"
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

// Makes body the one comment of marker on the issue: updates the oldest comment
// that is marked, the token's own (author's, when given, else learned from the
// token) and not minimized, or creates one and then gives way to an older one
// that a concurrent run created; logs what it did.
util::Status WriteLivingComment(GithubClient& client, const CommentTarget& target,
                                std::string_view marker, std::string_view body,
                                const std::optional<std::string>& author);

}  // namespace tuvo::clients
