#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "clients/github/resources.h"

namespace tuvo::clients {

// The second line of a marked comment body for commit: "<!-- tuvo-eval:commit=COMMIT -->".
std::string CommitLine(std::string_view commit);

// The commit that line records when it is a CommitLine of 40 or 64
// hexadecimal digits, in lower case; else none.
std::optional<std::string> RecordedCommit(std::string_view line);

// A run for an older commit than the pull request's head.
struct OutdatedRun {
  std::string_view commit;  // the run's
  std::string head;         // the pull request's head, in lower case
};

// Whether comment records the head commit of an outdated run: one such run
// leaves it as the pull request's current result.
bool RecordsHead(const std::optional<OutdatedRun>& outdated, const github::MarkedComment& comment);

// Logs that the comment at url was left to the head commit's run.
void LogKeptForHead(std::string_view url, const OutdatedRun& outdated);

}  // namespace tuvo::clients
