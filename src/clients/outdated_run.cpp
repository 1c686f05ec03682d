// The guard of an outdated run: which comment it leaves to the head's run.
#include "clients/outdated_run.h"

#include "clients/commit_line.h"
#include "logging/logger.h"

namespace tuvo::clients {

bool RecordsHead(const std::optional<OutdatedRun>& outdated, const github::MarkedComment& comment) {
  return outdated && RecordedCommit(comment.second_line) == outdated->head;
}

void LogKeptForHead(std::string_view url, const OutdatedRun& outdated) {
  logging::Info("comment on PR left as it is, it is for a newer commit",
                {{"url", url}, {"commit", outdated.commit}, {"head", outdated.head}});
}

}  // namespace tuvo::clients
