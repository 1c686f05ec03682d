/*
 * Writes the hidden line that ties a comment to a commit, reads it back, and on that basis tells
 * whether a comment already belongs to the head commit.
 */
#include "clients/commit_line.h"

#include "clients/commit_name.h"
#include "logging/logger.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

constexpr std::string_view kCommitLineStart = "<!-- tuvo-eval:commit=";
constexpr std::string_view kCommitLineEnd = " -->";

}  // namespace

std::string CommitLine(std::string_view commit) {
  return std::string(kCommitLineStart) + std::string(commit) + std::string(kCommitLineEnd);
}

std::optional<std::string> RecordedCommit(std::string_view line) {
  // The two fixed parts cannot overlap in a line that passes both tests, so both removals below
  // stay within it.
  if (!line.starts_with(kCommitLineStart) || !line.ends_with(kCommitLineEnd)) return std::nullopt;
  line.remove_prefix(kCommitLineStart.size());
  line.remove_suffix(kCommitLineEnd.size());
  if (!IsCommitName(line)) return std::nullopt;
  return util::ToLowerAscii(line);
}

bool RecordsHead(const std::optional<OutdatedRun>& outdated, const github::MarkedComment& comment) {
  // Both sides are lower case, and a line without a commit yields nullopt, which equals no head.
  return outdated && RecordedCommit(comment.second_line) == outdated->head;
}

void LogKeptForHead(std::string_view url, const OutdatedRun& outdated) {
  logging::Info("comment on PR left as it is, it is for a newer commit",
                {{"url", url}, {"commit", outdated.commit}, {"head", outdated.head}});
}

}  // namespace tuvo::clients
