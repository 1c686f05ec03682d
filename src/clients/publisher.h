#pragma once

// The comment step: whether and where to comment, and the pull-request number of an address.
#include <cstdint>
#include <string>
#include <string_view>

#include "clients/settings.h"
#include "util/error.h"

namespace tuvo::clients {

// Posts summaryHTML as a comment on the build's pull request, or keeps the one
// comment of its key up to date in update mode, or posts it and hides the
// older ones in replace mode, cut to the comment limit when one is set,
// trying failed requests again as the settings allow; or logs the comment
// without sending it in a dry run; or skips with one log line when the token or
// the pull-request coordinates are missing.
util::Status CommentOnGithubPR(const std::string& summaryHTML, const Settings& settings);

// Logs the WARN line of a comment step that failed with error, with a hint at
// the likely cause of a 401, a 404 or a 403 that is no rate limit.
void LogCommentFailure(const util::Error& error);

// The pull-request number after the leftmost "/pull/" followed by ASCII digits.
util::Result<std::int64_t> getPrNumber(std::string_view url);

}  // namespace tuvo::clients
