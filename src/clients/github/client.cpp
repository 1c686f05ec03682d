// The GitHub client's requests: their addresses, each try's rate pre-check and
// answer check, retries, and the token masked in every error.
#include "clients/github/client.h"

#include <optional>
#include <utility>
#include <vector>

#include "clients/github/api_error.h"
#include "clients/github/api_url.h"
#include "clients/github/comment_body.h"
#include "clients/http/link_header.h"
#include "clients/http/path_segment.h"
#include "clients/http/url.h"
#include "util/json_string.h"
#include "util/text.h"
#include "version/version.h"

namespace tuvo::clients::github {
namespace {

// The media types a read of pull requests asks for.
constexpr std::string_view kPullRequestAccept =
    "application/vnd.github.symmetra-preview+json, "
    "application/vnd.github.sailor-v-preview+json";
// The media type the other REST requests ask for.
constexpr std::string_view kCommentAccept = "application/vnd.github.v3+json";
// The media type the GraphQL requests ask for.
constexpr std::string_view kGraphqlAccept = "application/json";
// What stands for the token in the texts the client gives out.
constexpr std::string_view kMask = "[REDACTED]";
// The most pull requests a page of a commit's list may hold.
constexpr int kPullsPerPage = 100;
// The GraphQL request for the token's own account.
constexpr std::string_view kViewerQuery = R"({"query":"{ viewer { login databaseId } }"})";
// The GraphQL mutation that hides the comment $id as outdated.
constexpr std::string_view kMinimizeQuery =
    "mutation($id:ID!){minimizeComment(input:{subjectId:$id,classifier:OUTDATED})"
    "{minimizedComment{isMinimized}}}";

std::string RepoPath(std::string_view owner, std::string_view repo) {
  return "repos/" + http::PathSegment(owner) + "/" + http::PathSegment(repo);
}

// The path of the comments of issue number.
std::string IssueCommentsPath(std::string_view owner, std::string_view repo, std::int64_t number) {
  return RepoPath(owner, repo) + "/issues/" + std::to_string(number) + "/comments";
}

// The path of the issue comment id.
std::string IssueCommentPath(std::string_view owner, std::string_view repo, std::int64_t id) {
  return RepoPath(owner, repo) + "/issues/comments/" + std::to_string(id);
}

// The GraphQL request that hides the comment node_id as outdated.
std::string MinimizeRequest(std::string_view node_id) {
  std::string text = R"({"query":")";
  text.append(kMinimizeQuery).append(R"(","variables":{"id":)");
  util::AppendJsonString(text, node_id);
  return text.append("}}");
}

// The detail of a failed request of method to url, as yet final.
RequestFailure FailureOf(std::string_view method, std::string_view url) {
  RequestFailure failure;
  failure.method = std::string(method);
  failure.url = http::WithoutUserInfo(url);
  return failure;
}

// The detail of an error of the answer to a request of method to url.
RequestFailure AnswerFailure(std::string_view method, std::string_view url,
                             const http::HttpAnswer& answer) {
  RequestFailure failure = FailureOf(method, url);
  failure.status = answer.status;
  if (const std::string* accepted =
          http::FindHeader(answer.headers, "X-Accepted-GitHub-Permissions")) {
    failure.accepted_permissions = *accepted;
  }
  return failure;
}

// The error of error, with failure taking its rate limit and retry advice as
// the detail.
util::Error FailureError(ApiError error, RequestFailure failure) {
  failure.rate_limited = error.rate_limited;
  failure.retry = error.retry;
  return util::Error(std::move(error.text), std::move(failure));
}

// The detail of a request of method to url that got no answer: the transport's
// delivery, or a final failure for any other error (a header, a redirect).
RequestFailure UnansweredFailure(std::string_view method, std::string_view url,
                                 const util::Error& error) {
  RequestFailure failure = FailureOf(method, url);
  if (const http::Delivery* delivery = error.detail<http::Delivery>()) {
    failure.retry = AdviceOnDelivery(*delivery);
  }
  return failure;
}

// error with its RequestFailure counting tries.
util::Error WithTries(const util::Error& error, int tries) {
  const RequestFailure* failure = error.detail<RequestFailure>();
  if (failure == nullptr || failure->tries == tries) return error;
  RequestFailure counted = *failure;
  counted.tries = tries;
  return util::Error(error.message(), std::move(counted));
}

// Whether the request that failed with error went out and may have reached
// the service without its answer coming back whole.
bool MayHaveArrived(const util::Error& error) {
  const RequestFailure* failure = error.detail<RequestFailure>();
  return failure != nullptr && failure->retry.when == RetryAdvice::When::kIfIdempotent;
}

// A reader of a 2xx answer that stores what decode makes of it in decoded.
template <typename T>
std::function<util::Status(const http::HttpAnswer&)> DecodeInto(
    std::optional<T>& decoded, util::Result<T> (*decode)(const http::HttpAnswer&)) {
  return [&decoded, decode](const http::HttpAnswer& answer) -> util::Status {
    util::Result<T> result = decode(answer);
    if (!result.ok()) return result.error();
    decoded.emplace(std::move(result.value()));
    return util::OkStatus();
  };
}

// Whether url has the scheme, host and port of base.
bool HasOriginOf(const std::string& url, const std::string& base) {
  const util::Result<http::UrlOrigin> origin = http::ParseOrigin(url);
  const util::Result<http::UrlOrigin> base_origin = http::ParseOrigin(base);
  return origin.ok() && base_origin.ok() && origin.value() == base_origin.value();
}

}  // namespace

std::string WithoutToken(std::string_view text, std::string_view token) {
  return util::ReplaceAll(text, token, kMask);
}

std::string IssueCommentsUrl(std::string_view base_url, std::string_view owner,
                             std::string_view repo, std::int64_t number) {
  return std::string(base_url) + IssueCommentsPath(owner, repo, number);
}

std::string CommitPullsUrl(std::string_view base_url, std::string_view owner, std::string_view repo,
                           std::string_view commit) {
  return std::string(base_url) + RepoPath(owner, repo) + "/commits/" + http::PathSegment(commit) +
         "/pulls?per_page=" + std::to_string(kPullsPerPage);
}

GithubClient::GithubClient(std::string base_url, std::string token, http::HttpClient http,
                           RetryPolicy retry)
    : base_url_(std::move(base_url)),
      token_(std::move(token)),
      http_(std::move(http)),
      graphql_url_(GraphqlUrl(base_url_)),
      retry_(std::move(retry)) {}

util::Result<GithubClient> GithubClient::Create(std::string token,
                                                const GithubClientOptions& options) {
  util::Result<std::unique_ptr<http::HttpTransport>> transport =
      http::HttpTransport::Create(options.transport);
  if (!transport.ok()) return transport.error();
  return GithubClient(options.base_url, std::move(token),
                      http::HttpClient(std::move(transport.value())), options.retry);
}

util::Result<PullRequest> GithubClient::GetPullRequest(std::string_view owner,
                                                       std::string_view repo, std::int64_t number) {
  std::optional<PullRequest> pull;
  const util::Status done =
      Exchange({.method = "GET",
                .url = base_url_ + RepoPath(owner, repo) + "/pulls/" + std::to_string(number),
                .accept = kPullRequestAccept,
                .read = DecodeInto(pull, &DecodePullRequest)});
  if (!done.ok()) return done.error();
  return std::move(*pull);
}

util::Result<std::vector<PullRequest>> GithubClient::ListCommitPullRequests(
    std::string_view owner, std::string_view repo, std::string_view commit) {
  std::optional<std::vector<PullRequest>> pulls;
  const util::Status done = Exchange({.method = "GET",
                                      .url = CommitPullsUrl(base_url_, owner, repo, commit),
                                      .accept = kPullRequestAccept,
                                      .read = DecodeInto(pulls, &DecodePullRequestList)});
  if (!done.ok()) return done.error();
  return std::move(*pulls);
}

util::Result<IssueComment> GithubClient::CreateIssueComment(std::string_view owner,
                                                            std::string_view repo,
                                                            std::int64_t number,
                                                            std::string_view body, int first_try) {
  std::optional<IssueComment> created;
  // Not repeatable: a POST that may have arrived is not sent again.
  const util::Status done = Exchange({.method = "POST",
                                      .url = IssueCommentsUrl(base_url_, owner, repo, number),
                                      .accept = kCommentAccept,
                                      .body = CommentBody(body),
                                      .idempotence = Idempotence::kNotIdempotent,
                                      .first_try = first_try,
                                      .read = DecodeInto(created, &DecodeIssueComment)});
  if (!done.ok()) return done.error();
  return std::move(*created);
}

std::string GithubClient::CommentListUrl(std::string_view owner, std::string_view repo,
                                         std::int64_t number) const {
  return base_url_ + IssueCommentsPath(owner, repo, number) +
         "?per_page=" + std::to_string(kCommentsPerPage);
}

util::Result<CommentPage> GithubClient::GetCommentPage(const std::string& url,
                                                       const CommentMatch& match) {
  CommentPage page;
  const auto read = [this, &match, &page](const http::HttpAnswer& answer) -> util::Status {
    util::Result<std::vector<MarkedComment>> marked = DecodeCommentPage(answer, match);
    if (!marked.ok()) return marked.error();
    page = {std::move(marked.value()), http::NextLink(answer.headers)};
    if (page.next && !HasOriginOf(*page.next, base_url_)) page.next.reset();
    return util::OkStatus();
  };
  const util::Status done =
      Exchange({.method = "GET", .url = url, .accept = kCommentAccept, .read = read});
  if (!done.ok()) return done.error();
  return page;
}

util::Result<std::optional<IssueComment>> GithubClient::UpdateIssueComment(std::string_view owner,
                                                                           std::string_view repo,
                                                                           std::int64_t id,
                                                                           std::string_view body) {
  std::optional<IssueComment> updated;
  const util::Status done = Exchange(
      {.method = "PATCH",
       .url = base_url_ + IssueCommentPath(owner, repo, id),
       .accept = kCommentAccept,
       .body = CommentBody(body),
       .read = DecodeInto(updated, &DecodeIssueComment),
       // The comment is gone: none, for the caller to look again.
       .takes = [](const http::HttpAnswer& answer, EarlierTries) { return answer.status == 404; }});
  if (!done.ok()) return done.error();
  return updated;
}

util::Status GithubClient::DeleteIssueComment(std::string_view owner, std::string_view repo,
                                              std::int64_t id, IfGone if_gone) {
  return Exchange({.method = "DELETE",
                   .url = base_url_ + IssueCommentPath(owner, repo, id),
                   .accept = kCommentAccept,
                   .takes = [if_gone](const http::HttpAnswer& answer, EarlierTries earlier) {
                     const bool gone_is_done = if_gone == IfGone::kDone || earlier.may_have_arrived;
                     return answer.status == 404 && gone_is_done;
                   }});
}

util::Status GithubClient::MinimizeComment(std::string_view node_id) {
  return Exchange({.method = "POST",
                   .url = graphql_url_,
                   .accept = kGraphqlAccept,
                   .body = http::TextBody(MinimizeRequest(node_id)),
                   .read = &CheckMinimized});
}

util::Result<Identity> GithubClient::GetViewer() {
  std::optional<Identity> viewer;
  const util::Status done = Exchange({.method = "POST",
                                      .url = graphql_url_,
                                      .accept = kGraphqlAccept,
                                      .body = http::TextBody(std::string(kViewerQuery)),
                                      .read = DecodeInto(viewer, &DecodeViewer)});
  if (!done.ok()) return done.error();
  return std::move(*viewer);
}

util::Result<Identity> GithubClient::GetAuthenticatedUser() {
  std::optional<Identity> user;
  const util::Status done = Exchange({.method = "GET",
                                      .url = base_url_ + "user",
                                      .accept = kCommentAccept,
                                      .read = DecodeInto(user, &DecodeUser)});
  if (!done.ok()) return done.error();
  return std::move(*user);
}

util::Status GithubClient::Exchange(const Request& request) {
  EarlierTries earlier;
  for (int tries = request.first_try;; ++tries) {
    util::Result<http::HttpAnswer> answer = Send(request);
    const util::Status checked =
        answer.ok() ? CheckAnswer(request, answer.value(), earlier) : answer.error();
    if (checked.ok()) return checked;
    util::Error failure = WithTries(checked.error(), tries);
    if (!WaitToRetry(retry_, failure, request.idempotence)) return failure;
    earlier.may_have_arrived = earlier.may_have_arrived || MayHaveArrived(failure);
  }
}

util::Result<http::HttpAnswer> GithubClient::Send(const Request& request) {
  RateRecord& rate = RateFor(request.url);
  if (std::optional<ApiError> refused =
          RateLimitPreCheck(request.method, request.url, rate, WallClock::now())) {
    return Masked(FailureError(std::move(*refused), FailureOf(request.method, request.url)));
  }
  http::HttpRequest sent;
  sent.method = std::string(request.method);
  sent.url = request.url;
  sent.headers = {{"User-Agent", std::string("tuvo-eval/") + kVersion},
                  {"Accept", std::string(request.accept)},
                  {"Authorization", "Bearer " + token_}};
  if (request.body) sent.headers.push_back({"Content-Type", "application/json"});
  sent.body = request.body;
  util::Result<http::HttpAnswer> answer = http_.Do(sent);
  if (!answer.ok()) {
    const util::Error& error = answer.error();
    return Masked(
        util::Error(error.message(), UnansweredFailure(request.method, request.url, error)));
  }
  rate = ParseRate(answer.value().headers);
  if (answer.value().date) service_time_ = answer.value().date;
  return answer;
}

util::Status GithubClient::CheckAnswer(const Request& request, const http::HttpAnswer& answer,
                                       EarlierTries earlier) {
  if (request.takes && request.takes(answer, earlier)) return util::OkStatus();
  RequestFailure failure = AnswerFailure(request.method, request.url, answer);
  if (!IsSuccess(answer.status)) {
    return Masked(FailureError(ClassifyFailure(answer, RateFor(request.url), WallClock::now()),
                               std::move(failure)));
  }
  if (const util::Status read = request.read ? request.read(answer) : util::OkStatus();
      !read.ok()) {
    // A body that broke off counts as no answer: the request may have arrived.
    // A whole body that does not read is final: another try would not change it.
    if (answer.body_error) failure.retry = AdviceOnDelivery(http::Delivery::kMayHaveArrived);
    return Masked(util::Error(read.error().message(), std::move(failure)));
  }
  // A 202 whose body reads is refused: the service only scheduled the work.
  if (answer.status == 202) return Masked(FailureError(JobScheduled(), std::move(failure)));
  return util::OkStatus();
}

RateRecord& GithubClient::RateFor(std::string_view url) {
  if (url == graphql_url_) return graphql_rate_;
  // The category goes by the address's whole path, base path included.
  const std::size_t path_start = url.find('/', std::string_view("https://").size());
  const bool search = path_start != std::string_view::npos &&
                      std::string_view(url).substr(path_start).starts_with("/search/");
  return search ? search_rate_ : core_rate_;
}

util::Error GithubClient::Masked(const util::Error& error) const {
  std::string message = WithoutToken(error.message(), token_);
  const RequestFailure* failure = error.detail<RequestFailure>();
  if (failure == nullptr) return error.Reworded(std::move(message));
  RequestFailure masked = *failure;
  masked.url = WithoutToken(masked.url, token_);
  return util::Error(std::move(message), std::move(masked));
}

}  // namespace tuvo::clients::github
