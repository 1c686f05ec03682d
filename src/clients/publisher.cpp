#include "clients/publisher.h"

#include <optional>
#include <vector>

#include "clients/comment_limit.h"
#include "clients/github/api_error.h"
#include "clients/github/api_url.h"
#include "clients/github/client.h"
#include "clients/github/comment_body.h"
#include "clients/http/url.h"
#include "clients/living_comment.h"
#include "logging/logger.h"
#include "util/env.h"
#include "util/parse_int.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tuvo::clients {
namespace {

constexpr std::string_view kPullMarker = "/pull/";

// The upper-case variable, or the lower-case one when that is empty or unset.
std::string EnvEitherCase(const char* upper, const char* lower) {
  const std::string_view value = util::Env(upper);
  return std::string(value.empty() ? util::Env(lower) : value);
}

// The client's options: base address, proxy and trusted authorities from the
// environment, retries from settings.
util::Result<github::GithubClientOptions> OptionsFromEnvironment(const Settings& settings) {
  github::GithubClientOptions options;
  options.retry = github::RetryPolicy(settings.retries, settings.retry_budget);
  const std::string base(util::Env("GITHUB_API_URL"));
  if (!base.empty()) {
    util::Result<std::string> normalized = github::ApiBaseUrl(base);
    if (!normalized.ok()) return normalized.error();
    options.base_url = normalized.value();
  }
  options.transport.proxy = EnvEitherCase("HTTPS_PROXY", "https_proxy");
  options.transport.no_proxy = EnvEitherCase("NO_PROXY", "no_proxy");
  options.transport.ca_file = util::Env("SSL_CERT_FILE");
  options.transport.ca_dir = util::Env("SSL_CERT_DIR");
  return options;
}

// The comment body: the marker line in update mode, then the summary, cut to
// the limit when one is set. It is composed into storage only when it differs
// from the summary, so a create-mode body is the summary itself.
std::string_view ComposeBody(const std::string& summary, const Settings& settings,
                             std::string_view marker, std::string& storage) {
  const bool update = settings.comment_mode == CommentMode::kUpdate;
  const std::string prefix = update ? std::string(marker) + "\n" : std::string();
  FittedSummary fitted{summary, "", 0};
  if (settings.comment_limit) {
    const auto limit = static_cast<std::size_t>(*settings.comment_limit);
    fitted = FitSummary(summary, util::CountRunes(prefix), limit);
    if (!fitted.notice.empty()) {
      logging::Info(
          "summary cut to fit the comment limit",
          {{"characters", std::to_string(fitted.characters)}, {"limit", std::to_string(limit)}});
    }
  }
  if (!update && fitted.notice.empty()) return summary;
  storage.reserve(prefix.size() + fitted.kept.size() + fitted.notice.size());
  storage.append(prefix).append(fitted.kept).append(fitted.notice);
  return storage;
}

// Logs the comment that would be POSTed to issue number instead of sending it.
void LogDryRun(const github::GithubClientOptions& options, const std::string& owner,
               const std::string& repo, std::int64_t number, std::string_view body,
               const Settings& settings, const std::string& token) {
  const std::string url = github::IssueCommentsUrl(options.base_url, owner, repo, number);
  const bool update = settings.comment_mode == CommentMode::kUpdate;
  logging::Info("dry run, comment not posted",
                {{"url", github::WithoutToken(http::WithoutUserInfo(url), token)},
                 {"mode", update ? "update" : "create"},
                 {"bytes", std::to_string(github::CommentBody(body)->size())},
                 {"body", github::WithoutToken(body, token)}});
}

}  // namespace

util::Status CommentOnGithubPR(const std::string& summaryHTML, const Settings& settings) {
  const std::string token(util::Env("GITHUB_TOKEN"));
  if (token.empty()) {
    logging::Info("no github token provided, skipping comment on PR");
    return util::OkStatus();
  }
  const std::string repo(util::Env("DRAVIK_PROJECT_REPONAME"));
  const std::string owner(util::Env("DRAVIK_PROJECT_USERNAME"));
  const std::string pr_url(util::Env("DRAVIK_PULL_REQUEST"));
  if (repo.empty() || owner.empty() || pr_url.empty()) {
    logging::Info("github details not provided, skipping comment on PR");
    return util::OkStatus();
  }
  const util::Result<std::int64_t> asked = getPrNumber(pr_url);
  if (!asked.ok()) return asked.error();

  util::Result<github::GithubClientOptions> options = OptionsFromEnvironment(settings);
  if (!options.ok()) return options.error();
  const std::string marker = CommentMarker(settings.comment_key);
  std::string storage;
  if (settings.dry_run) {
    // The pull request is not read: the number is the one in its address.
    const std::string_view body = ComposeBody(summaryHTML, settings, marker, storage);
    LogDryRun(options.value(), owner, repo, asked.value(), body, settings, token);
    return util::OkStatus();
  }
  util::Result<github::GithubClient> client = github::GithubClient::Create(token, options.value());
  if (!client.ok()) return client.error();
  const util::Result<github::PullRequest> pull =
      client.value().GetPullRequest(owner, repo, asked.value());
  if (!pull.ok()) return pull.error();
  const CommentTarget target{owner, repo, pull.value().number.value_or(0)};

  const std::string_view body = ComposeBody(summaryHTML, settings, marker, storage);
  if (settings.comment_mode == CommentMode::kUpdate) {
    return WriteLivingComment(client.value(), target, marker, body, settings.comment_author);
  }
  const util::Result<github::IssueComment> comment =
      client.value().CreateIssueComment(target.owner, target.repo, target.number, body);
  if (!comment.ok()) return comment.error();
  return util::OkStatus();
}

void LogCommentFailure(const util::Error& error) {
  std::vector<logging::Attr> attrs = {{"error", error.message()}};
  const github::RequestFailure* failure = error.detail<github::RequestFailure>();
  const int status = failure != nullptr ? failure->status : 0;
  if (status == 403 && !failure->rate_limited) {
    attrs.push_back({"hint",
                     "the token may lack write access to pull requests (read-only on pull "
                     "requests from forks)"});
    if (failure->accepted_permissions) {
      attrs.push_back({"accepted_permissions", *failure->accepted_permissions});
    }
  } else if (status == 404) {
    attrs.push_back({"hint",
                     "the token may not see this repository, or the pull request does "
                     "not exist"});
  } else if (status == 401) {
    attrs.push_back({"hint", "the token is not valid"});
  }
  logging::Warn("failed commenting on PR", attrs);
}

util::Result<std::int64_t> getPrNumber(std::string_view url) {
  for (std::size_t at = url.find(kPullMarker); at != std::string_view::npos;
       at = url.find(kPullMarker, at + 1)) {
    const std::size_t first = at + kPullMarker.size();
    std::size_t end = first;
    while (end < url.size() && util::IsDigit(url[end])) ++end;
    if (end == first) continue;
    const std::string_view digits = url.substr(first, end - first);
    // Digits only, so the one failure left is a value beyond 64 bits.
    const std::optional<std::int64_t> value = util::ParseInt64(digits, util::Sign::kNone);
    if (!value) return util::Error("failed to parse PR number: " + std::string(digits));
    return *value;
  }
  return util::Error("no PR number found in URL: " + http::WithoutUserInfo(url));
}

}  // namespace tuvo::clients
