#include "clients/rest_client.h"

#include <optional>
#include <utility>

#include "clients/api_error.h"
#include "clients/comment_body.h"
#include "clients/path_segment.h"
#include "util/text.h"
#include "version/version.h"

namespace tuvo::clients {
namespace {

constexpr std::string_view kPullRequestAccept =
    "application/vnd.github.symmetra-preview+json, "
    "application/vnd.github.sailor-v-preview+json";
constexpr std::string_view kCommentAccept = "application/vnd.github.v3+json";
constexpr std::string_view kMask = "[REDACTED]";

std::string RepoPath(std::string_view owner, std::string_view repo) {
  return "repos/" + PathSegment(owner) + "/" + PathSegment(repo);
}

// The outcome of an answer: the decoded object of a 2xx answer (a 202 is still
// decoded, then refused), or the classified error.
template <typename T>
util::Result<T> Conclude(const HttpAnswer& answer, const RateRecord& rate,
                         util::Result<T> (*decode)(const HttpAnswer&)) {
  if (!IsSuccess(answer.status)) {
    return util::Error(ClassifyFailure(answer, rate, WallClock::now()).text);
  }
  util::Result<T> decoded = decode(answer);
  if (decoded.ok() && answer.status == 202) return util::Error(JobScheduled().text);
  return decoded;
}

}  // namespace

GithubClient::GithubClient(std::string base_url, std::string token, HttpClient http)
    : base_url_(std::move(base_url)), token_(std::move(token)), http_(std::move(http)) {}

util::Result<GithubClient> GithubClient::Create(std::string token,
                                                const GithubClientOptions& options) {
  util::Result<std::unique_ptr<HttpTransport>> transport = HttpTransport::Create(options.transport);
  if (!transport.ok()) return transport.error();
  return GithubClient(options.base_url, std::move(token), HttpClient(std::move(transport.value())));
}

util::Result<PullRequest> GithubClient::GetPullRequest(std::string_view owner,
                                                       std::string_view repo, std::int64_t number) {
  const std::string path = RepoPath(owner, repo) + "/pulls/" + std::to_string(number);
  util::Result<HttpAnswer> answer = Send("GET", path, kPullRequestAccept, nullptr);
  if (!answer.ok()) return answer.error();
  util::Result<PullRequest> pull = Conclude(answer.value(), RateFor(path), &DecodePullRequest);
  if (!pull.ok()) return Masked(pull.error().message());
  return pull;
}

util::Result<IssueComment> GithubClient::CreateIssueComment(std::string_view owner,
                                                            std::string_view repo,
                                                            std::int64_t number,
                                                            std::string_view body) {
  const std::string path =
      RepoPath(owner, repo) + "/issues/" + std::to_string(number) + "/comments";
  util::Result<HttpAnswer> answer = Send("POST", path, kCommentAccept, CommentBody(body));
  if (!answer.ok()) return answer.error();
  util::Result<IssueComment> comment = Conclude(answer.value(), RateFor(path), &DecodeIssueComment);
  if (!comment.ok()) return Masked(comment.error().message());
  return comment;
}

util::Result<HttpAnswer> GithubClient::Send(std::string_view method, const std::string& path,
                                            std::string_view accept,
                                            std::shared_ptr<BodySource> body) {
  const std::string url = base_url_ + path;
  RateRecord& rate = RateFor(path);
  if (std::optional<ApiError> refused = RateLimitPreCheck(method, url, rate, WallClock::now())) {
    return Masked(refused->text);
  }
  HttpRequest request;
  request.method = std::string(method);
  request.url = url;
  request.headers = {{"User-Agent", std::string("tuvo-eval/") + kVersion},
                     {"Accept", std::string(accept)},
                     {"Authorization", "Bearer " + token_}};
  if (body) request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  util::Result<HttpAnswer> answer = http_.Do(request);
  if (!answer.ok()) return Masked(answer.error().message());
  rate = ParseRate(answer.value().headers);
  return answer;
}

RateRecord& GithubClient::RateFor(std::string_view path) {
  // The category goes by the address's whole path, base path included.
  const std::string url = base_url_ + std::string(path);
  const std::size_t path_start = url.find('/', std::string_view("https://").size());
  const bool search = path_start != std::string::npos &&
                      std::string_view(url).substr(path_start).starts_with("/search/");
  return search ? search_rate_ : core_rate_;
}

util::Error GithubClient::Masked(std::string text) const {
  return util::Error(util::ReplaceAll(text, token_, kMask));
}

}  // namespace tuvo::clients
