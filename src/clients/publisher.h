#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tuvo::clients {

// Posts summaryHTML as a comment on the build's pull request, or skips with one
// log line when the token or the pull-request coordinates are missing.
util::Status CommentOnGithubPR(const std::string& summaryHTML);

// The pull-request number after the leftmost "/pull/" followed by ASCII digits.
util::Result<std::int64_t> getPrNumber(std::string_view url);

}  // namespace tuvo::clients
