#pragma once

// The commit line: the second line of a marked comment, recording the commit
// whose evaluation the comment shows.
#include <optional>
#include <string>
#include <string_view>

namespace tuvo::clients {

// The second line of a marked comment body for commit: "<!-- tuvo-eval:commit=COMMIT -->".
std::string CommitLine(std::string_view commit);

// The commit that line records when it is a CommitLine of 40 or 64
// hexadecimal digits, in lower case; else none.
std::optional<std::string> RecordedCommit(std::string_view line);

}  // namespace tuvo::clients
