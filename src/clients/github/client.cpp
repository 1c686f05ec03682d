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
#include "util/text.h"
#include "version/version.h"

namespace tuvo::clients::github {
namespace {

constexpr std::string_view kPullRequestAccept =
    "application/vnd.github.symmetra-preview+json, "
    "application/vnd.github.sailor-v-preview+json";
constexpr std::string_view kCommentAccept = "application/vnd.github.v3+json";
constexpr std::string_view kMask = "[REDACTED]";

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

constexpr std::string_view kGraphqlAccept = "application/json";
constexpr std::string_view kViewerQuery = R"({"query":"{ viewer { login databaseId } }"})";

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

// The outcome of an answer to a request of method to url: the decoded object
// of a 2xx answer (a 202 is still decoded, then refused), or the classified
// error with its RequestFailure. A 2xx answer whose body broke off counts as
// no answer.
template <typename Decode>
auto Conclude(std::string_view method, std::string_view url, const http::HttpAnswer& answer,
              const RateRecord& rate, const Decode& decode) -> decltype(decode(answer)) {
  RequestFailure failure = AnswerFailure(method, url, answer);
  if (!IsSuccess(answer.status)) {
    return FailureError(ClassifyFailure(answer, rate, WallClock::now()), std::move(failure));
  }
  auto decoded = decode(answer);
  if (decoded.ok() && answer.status == 202) {
    return util::Error(JobScheduled().text, std::move(failure));
  }
  if (decoded.ok()) return decoded;
  if (answer.body_error) failure.retry = AdviceOnDelivery(http::Delivery::kMayHaveArrived);
  return util::Error(decoded.error().message(), std::move(failure));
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

// The decoding of an answer whose body is not used.
util::Result<bool> IgnoreBody(const http::HttpAnswer&) { return true; }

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
  const std::string url = base_url_ + RepoPath(owner, repo) + "/pulls/" + std::to_string(number);
  return Call("GET", url, kPullRequestAccept, nullptr, &DecodePullRequest);
}

util::Result<IssueComment> GithubClient::CreateIssueComment(std::string_view owner,
                                                            std::string_view repo,
                                                            std::int64_t number,
                                                            std::string_view body, int first_try) {
  const std::string url = IssueCommentsUrl(base_url_, owner, repo, number);
  // Not repeatable: a POST that may have arrived is not sent again.
  return Retried("POST", url, kCommentAccept, CommentBody(body), Idempotence::kNotIdempotent,
                 first_try, [this, &url](const http::HttpAnswer& answer, EarlierTries) {
                   return Finish("POST", answer, url, &DecodeIssueComment);
                 });
}

std::string GithubClient::CommentListUrl(std::string_view owner, std::string_view repo,
                                         std::int64_t number) const {
  return base_url_ + IssueCommentsPath(owner, repo, number) +
         "?per_page=" + std::to_string(kCommentsPerPage);
}

util::Result<CommentPage> GithubClient::GetCommentPage(const std::string& url,
                                                       const CommentMatch& match) {
  const auto decode = [this, &match](const http::HttpAnswer& answer) -> util::Result<CommentPage> {
    util::Result<std::vector<MarkedComment>> marked = DecodeCommentPage(answer, match);
    if (!marked.ok()) return marked.error();
    CommentPage page{std::move(marked.value()), http::NextLink(answer.headers)};
    if (page.next && !HasOriginOf(*page.next, base_url_)) page.next.reset();
    return page;
  };
  return Call("GET", url, kCommentAccept, nullptr, decode);
}

util::Result<std::optional<IssueComment>> GithubClient::UpdateIssueComment(std::string_view owner,
                                                                           std::string_view repo,
                                                                           std::int64_t id,
                                                                           std::string_view body) {
  const std::string url = base_url_ + IssueCommentPath(owner, repo, id);
  const auto decode =
      [](const http::HttpAnswer& answer) -> util::Result<std::optional<IssueComment>> {
    util::Result<IssueComment> comment = DecodeIssueComment(answer);
    if (!comment.ok()) return comment.error();
    return std::optional<IssueComment>(std::move(comment.value()));
  };
  const auto conclude = [this, &url, &decode](
                            const http::HttpAnswer& answer,
                            EarlierTries) -> util::Result<std::optional<IssueComment>> {
    if (answer.status == 404) return std::optional<IssueComment>();
    return Finish("PATCH", answer, url, decode);
  };
  return Retried("PATCH", url, kCommentAccept, CommentBody(body), Idempotence::kIdempotent, 1,
                 conclude);
}

util::Status GithubClient::DeleteIssueComment(std::string_view owner, std::string_view repo,
                                              std::int64_t id, IfGone if_gone) {
  const std::string url = base_url_ + IssueCommentPath(owner, repo, id);
  const auto conclude = [this, &url, if_gone](const http::HttpAnswer& answer,
                                              EarlierTries earlier) -> util::Result<bool> {
    const bool gone_is_done = if_gone == IfGone::kDone || earlier.may_have_arrived;
    if (answer.status == 404 && gone_is_done) return true;
    return Finish("DELETE", answer, url, &IgnoreBody);
  };
  util::Result<bool> deleted =
      Retried("DELETE", url, kCommentAccept, nullptr, Idempotence::kIdempotent, 1, conclude);
  if (!deleted.ok()) return deleted.error();
  return util::OkStatus();
}

util::Result<Identity> GithubClient::GetViewer() {
  return Call("POST", graphql_url_, kGraphqlAccept, http::TextBody(std::string(kViewerQuery)),
              &DecodeViewer);
}

util::Result<Identity> GithubClient::GetAuthenticatedUser() {
  return Call("GET", base_url_ + "user", kCommentAccept, nullptr, &DecodeUser);
}

template <typename Conclude>
auto GithubClient::Retried(std::string_view method, const std::string& url, std::string_view accept,
                           const std::shared_ptr<http::BodySource>& body, Idempotence idempotence,
                           int first_try, const Conclude& conclude)
    -> decltype(conclude(http::HttpAnswer(), EarlierTries())) {
  using Outcome = decltype(conclude(http::HttpAnswer(), EarlierTries()));
  EarlierTries earlier;
  for (int tries = first_try;; ++tries) {
    util::Result<http::HttpAnswer> answer = Send(method, url, accept, body);
    Outcome outcome = answer.ok() ? conclude(answer.value(), earlier) : Outcome(answer.error());
    if (outcome.ok()) return outcome;
    util::Error failure = WithTries(outcome.error(), tries);
    if (!WaitToRetry(retry_, failure, idempotence)) return failure;
    earlier.may_have_arrived = earlier.may_have_arrived || MayHaveArrived(failure);
  }
}

template <typename Decode>
auto GithubClient::Call(std::string_view method, const std::string& url, std::string_view accept,
                        std::shared_ptr<http::BodySource> body, const Decode& decode)
    -> decltype(decode(http::HttpAnswer())) {
  return Retried(method, url, accept, body, Idempotence::kIdempotent, 1,
                 [this, method, &url, &decode](const http::HttpAnswer& answer, EarlierTries) {
                   return Finish(method, answer, url, decode);
                 });
}

template <typename Decode>
auto GithubClient::Finish(std::string_view method, const http::HttpAnswer& answer,
                          const std::string& url, const Decode& decode)
    -> decltype(decode(answer)) {
  auto concluded = Conclude(method, url, answer, RateFor(url), decode);
  if (!concluded.ok()) return Masked(concluded.error());
  return concluded;
}

util::Result<http::HttpAnswer> GithubClient::Send(std::string_view method, const std::string& url,
                                                  std::string_view accept,
                                                  const std::shared_ptr<http::BodySource>& body) {
  RateRecord& rate = RateFor(url);
  if (std::optional<ApiError> refused = RateLimitPreCheck(method, url, rate, WallClock::now())) {
    return Masked(FailureError(std::move(*refused), FailureOf(method, url)));
  }
  http::HttpRequest request;
  request.method = std::string(method);
  request.url = url;
  request.headers = {{"User-Agent", std::string("tuvo-eval/") + kVersion},
                     {"Accept", std::string(accept)},
                     {"Authorization", "Bearer " + token_}};
  if (body) request.headers.push_back({"Content-Type", "application/json"});
  request.body = body;
  util::Result<http::HttpAnswer> answer = http_.Do(request);
  if (!answer.ok()) {
    const util::Error& error = answer.error();
    return Masked(util::Error(error.message(), UnansweredFailure(method, url, error)));
  }
  rate = ParseRate(answer.value().headers);
  return answer;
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
