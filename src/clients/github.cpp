#include "clients/github.h"

#include <cstdlib>

#include "logging/logger.h"

namespace tuvo::clients {
namespace {

// The variable's value; empty when it is unset.
std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

util::Status CommentOnGithubPR(const std::string& summaryHTML) {
  (void)summaryHTML;
  const std::string_view token = Env("GITHUB_TOKEN");
  if (token.empty()) {
    logging::Info("no github token provided, skipping comment on PR");
    return std::nullopt;
  }
  const std::string_view repo = Env("DRAVIK_PROJECT_REPONAME");
  const std::string_view owner = Env("DRAVIK_PROJECT_USERNAME");
  const std::string_view pr_url = Env("DRAVIK_PULL_REQUEST");
  if (repo.empty() || owner.empty() || pr_url.empty()) {
    logging::Info("github details not provided, skipping comment on PR");
    return std::nullopt;
  }
  return util::Error("commenting on pull requests is not built yet");
}

}  // namespace tuvo::clients
