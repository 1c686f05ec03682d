#pragma once

// The messages of the program's JSON log lines, as the tests expect them.
#include <string>

namespace tuvo::test {

// Logged before the evaluation command starts.
inline const std::string kExecuting = "executing...";
// Logged when the comment step is skipped for want of a token.
inline const std::string kNoToken = "no github token provided, skipping comment on PR";
// Logged when the comment step is skipped for want of the pull request's coordinates.
inline const std::string kNoDetails = "github details not provided, skipping comment on PR";
// Logged when the summary file cannot be read.
inline const std::string kReadFailed =
    "failed reading contents from artifacts file location provided at --result-location";

}  // namespace tuvo::test
