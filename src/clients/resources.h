#pragma once

#include <cstdint>
#include <optional>

#include "clients/http.h"
#include "util/error.h"

namespace tuvo::clients {

// The members of a pull request that the program uses.
struct PullRequest {
  std::optional<std::int64_t> number;  // absent or null in the answer: none
};

// A created comment; none of its members is used.
struct IssueComment {};

// The pull request in a 2xx answer's body, or the JSON reader's error.
util::Result<PullRequest> DecodePullRequest(const HttpAnswer& answer);

// The comment in a 2xx answer's body, or the JSON reader's error.
util::Result<IssueComment> DecodeIssueComment(const HttpAnswer& answer);

}  // namespace tuvo::clients
