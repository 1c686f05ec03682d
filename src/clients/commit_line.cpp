// Writing and reading the commit line of a marked comment.
#include "clients/commit_line.h"

#include "clients/commit_name.h"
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
  // The two parts cannot overlap, since the start ends in "=" and the end begins with a space. A
  // line that passes is thus at least 22 + 4 characters long, and both can be cut off; an empty
  // rest fails IsCommitName.
  if (!line.starts_with(kCommitLineStart) || !line.ends_with(kCommitLineEnd)) return std::nullopt;
  line.remove_prefix(kCommitLineStart.size());
  line.remove_suffix(kCommitLineEnd.size());
  if (!IsCommitName(line)) return std::nullopt;
  return util::ToLowerAscii(line);
}

}  // namespace tuvo::clients
