// The comment step: reading the environment, skipping, the dry run, and driving the modes.
#include "clients/publisher.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/comment_limit.h"
#include "clients/comment_target.h"
#include "clients/commit_line.h"
#include "clients/commit_pull_request.h"
#include "clients/github/api_error.h"
#include "clients/github/api_url.h"
#include "clients/github/client.h"
#include "clients/github/comment_body.h"
#include "clients/http/url.h"
#include "clients/outdated_run.h"
#include "clients/replace_mode.h"
#include "clients/update_mode.h"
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

// The lines before the summary in a comment body: in update and replace mode
// the marker, then the commit line when the commit is known; none in create mode.
std::string BodyPrefix(const Settings& settings, std::string_view marker) {
  if (settings.comment_mode == CommentMode::kCreate) return "";
  std::string prefix = std::string(marker) + "\n";
  if (settings.commit) prefix.append(CommitLine(*settings.commit)).append("\n");
  return prefix;
}

// The comment body: its prefix lines, then the summary, cut to the limit when
// one is set. It is composed into storage only when it differs from the
// summary, so a create-mode body is the summary itself.
std::string_view ComposeBody(const std::string& summary, const Settings& settings,
                             std::string_view marker, std::string& storage) {
  const std::string prefix = BodyPrefix(settings, marker);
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
  if (prefix.empty() && fitted.notice.empty()) return summary;
  storage.reserve(prefix.size() + fitted.kept.size() + fitted.notice.size());
  storage.append(prefix).append(fitted.kept).append(fitted.notice);
  return storage;
}

// Where the pull request to comment on comes from: the number in its address,
// or, without an address, the commit the run is for.
struct PullSource {
  std::optional<std::int64_t> asked;  // from DRAVIK_PULL_REQUEST
  std::string_view commit;            // when asked is none
};

// Logs the comment that would be written instead of sending it; url is where
// the first request would go.
void LogDryRun(const std::string& url, std::string_view body, const Settings& settings,
               const std::string& token) {
  logging::Info("dry run, comment not posted",
                {{"url", github::WithoutToken(http::WithoutUserInfo(url), token)},
                 {"mode", CommentModeName(settings.comment_mode)},
                 {"bytes", std::to_string(github::CommentBody(body)->size())},
                 {"body", github::WithoutToken(body, token)}});
}

// The address a dry run names: the comments of the asked number (the pull
// request is not read), else the commit's pull-request lookup.
std::string DryRunUrl(const github::GithubClientOptions& options, const std::string& owner,
                      const std::string& repo, const PullSource& source) {
  if (source.asked) return github::IssueCommentsUrl(options.base_url, owner, repo, *source.asked);
  return github::CommitPullsUrl(options.base_url, owner, repo, source.commit);
}

// The pull request to comment on: read by its number, or found by the commit
// (none when no open pull request has it as head); or the error of the request.
util::Result<std::optional<github::PullRequest>> ReadPullRequest(github::GithubClient& client,
                                                                 const std::string& owner,
                                                                 const std::string& repo,
                                                                 const PullSource& source) {
  if (!source.asked) return FindCommitPullRequest(client, owner, repo, source.commit);
  util::Result<github::PullRequest> pull = client.GetPullRequest(owner, repo, *source.asked);
  if (!pull.ok()) return pull.error();
  return std::optional<github::PullRequest>(std::move(pull.value()));
}

// The run as outdated against pull's head, when its commit is known and is
// not that head.
std::optional<OutdatedRun> Outdated(const Settings& settings, const github::PullRequest& pull) {
  if (!settings.commit || !pull.head_sha) return std::nullopt;
  std::string head = util::ToLowerAscii(*pull.head_sha);
  if (head == *settings.commit) return std::nullopt;
  return OutdatedRun{*settings.commit, std::move(head)};
}

// The explicit variable name's value, or when it is empty what the CI supplied.
std::string ExplicitOrFromCi(const char* name, const std::optional<std::string>& from_ci) {
  const std::string_view value = util::Env(name);
  return std::string(value.empty() && from_ci ? std::string_view(*from_ci) : value);
}

// Logs what the CI supplied of the pull request's details, when it supplied anything.
void LogCiDetails(const CiDetails& ci) {
  if (!ci.any()) return;
  std::vector<logging::Attr> attrs = {{"ci", ci.ci}};
  if (ci.owner) attrs.push_back({"owner", *ci.owner});
  if (ci.repo) attrs.push_back({"repo", *ci.repo});
  const std::string number = ci.pull_request ? std::to_string(*ci.pull_request) : "";
  if (ci.pull_request) attrs.push_back({"pull_request", number});
  if (ci.commit) attrs.push_back({"commit", *ci.commit});
  logging::Info("pull request details from CI", attrs);
}

}  // namespace

util::Status CommentOnGithubPR(const std::string& summaryHTML, const Settings& settings) {
  const std::string token(util::Env("GITHUB_TOKEN"));
  if (token.empty()) {
    logging::Info("no github token provided, skipping comment on PR");
    return util::OkStatus();
  }
  const CiDetails& ci = settings.ci;
  LogCiDetails(ci);
  const std::string repo = ExplicitOrFromCi("DRAVIK_PROJECT_REPONAME", ci.repo);
  const std::string owner = ExplicitOrFromCi("DRAVIK_PROJECT_USERNAME", ci.owner);
  const std::string pr_url(util::Env("DRAVIK_PULL_REQUEST"));
  if (repo.empty() || owner.empty() || (pr_url.empty() && !ci.pull_request && !settings.commit)) {
    logging::Info("github details not provided, skipping comment on PR");
    return util::OkStatus();
  }
  PullSource source;
  if (!pr_url.empty()) {
    const util::Result<std::int64_t> asked = getPrNumber(pr_url);
    if (!asked.ok()) return asked.error();
    source.asked = asked.value();
  } else if (ci.pull_request) {
    source.asked = *ci.pull_request;
  } else {
    source.commit = *settings.commit;
  }

  util::Result<github::GithubClientOptions> options = OptionsFromEnvironment(settings);
  if (!options.ok()) return options.error();
  const std::string marker = CommentMarker(settings.comment_key);
  std::string storage;
  if (settings.dry_run) {
    const std::string_view body = ComposeBody(summaryHTML, settings, marker, storage);
    LogDryRun(DryRunUrl(options.value(), owner, repo, source), body, settings, token);
    return util::OkStatus();
  }
  util::Result<github::GithubClient> client = github::GithubClient::Create(token, options.value());
  if (!client.ok()) return client.error();
  const util::Result<std::optional<github::PullRequest>> pull =
      ReadPullRequest(client.value(), owner, repo, source);
  if (!pull.ok()) return pull.error();
  if (!pull.value()) {
    logging::Info("no open pull request for commit, skipping comment on PR",
                  {{"commit", source.commit}});
    return util::OkStatus();
  }
  const CommentTarget target{owner, repo, pull.value()->number.value_or(0)};

  const std::string_view body = ComposeBody(summaryHTML, settings, marker, storage);
  switch (settings.comment_mode) {
    case CommentMode::kUpdate:
      return WriteInUpdateMode(client.value(), target, marker, body, settings.comment_author,
                               Outdated(settings, *pull.value()));
    case CommentMode::kReplace:
      return WriteInReplaceMode(client.value(), target, marker, body, settings.comment_author,
                                Outdated(settings, *pull.value()));
    case CommentMode::kCreate:
      break;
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
