#pragma once

// The guard of a run for an older commit than the pull request's head: it
// never overwrites or hides the comment the head commit's run wrote.
#include <optional>
#include <string>
#include <string_view>

#include "clients/github/resources.h"

namespace tuvo::clients {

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
