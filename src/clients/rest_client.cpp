/*
 * Talks to the GitHub REST and GraphQL APIs for pull requests, issue comments and the token's
 * account. Each public request method builds an address and passes it with a decoder to Call,
 * which runs Send and then Finish; UpdateIssueComment runs those two itself to treat a 404 apart.
 * Send consults the rate record of the address's category before the request and overwrites it
 * after the answer, so Finish classifies a failure with the figures of that same answer. Errors
 * from sending and from finishing pass through Masked, so the token does not show up in their
 * text.
 */
#include "clients/rest_client.h"

#include <optional>
#include <utility>
#include <vector>

#include "clients/api_error.h"
#include "clients/comment_body.h"
#include "clients/link_header.h"
#include "clients/path_segment.h"
#include "clients/url.h"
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

// The path of the comments of issue number.
std::string IssueCommentsPath(std::string_view owner, std::string_view repo, std::int64_t number) {
  return RepoPath(owner, repo) + "/issues/" + std::to_string(number) + "/comments";
}

// The path of the issue comment id.
std::string IssueCommentPath(std::string_view owner, std::string_view repo, std::int64_t id) {
  return RepoPath(owner, repo) + "/issues/comments/" + std::to_string(id);
}

constexpr std::string_view kGraphqlAccept = "application/json";
// Already complete JSON, so it is sent as it stands with TextBody, while comment text goes through
// CommentBody.
constexpr std::string_view kViewerQuery = R"({"query":"{ viewer { login databaseId } }"})";

// The outcome of an answer: the decoded object of a 2xx answer (a 202 is still
// decoded, then refused), or the classified error.
template <typename Decode>
auto Conclude(const HttpAnswer& answer, const RateRecord& rate, const Decode& decode)
    -> decltype(decode(answer)) {
  // The status is tested first, so the decoder never sees the body of a failed answer.
  if (!IsSuccess(answer.status)) {
    return util::Error(ClassifyFailure(answer, rate, WallClock::now()).text);
  }
  // Decoding comes before the 202 test, so a 202 with an unreadable body reports the decoding
  // error.
  auto decoded = decode(answer);
  if (decoded.ok() && answer.status == 202) return util::Error(JobScheduled().text);
  return decoded;
}

// The decoding of an answer whose body is not used.
util::Result<bool> IgnoreBody(const HttpAnswer&) { return true; }

// Whether url has the scheme, host and port of base.
bool HasOriginOf(const std::string& url, const std::string& base) {
  // An address that does not parse, on either side, counts as a different origin.
  const util::Result<UrlOrigin> origin = ParseOrigin(url);
  const util::Result<UrlOrigin> base_origin = ParseOrigin(base);
  return origin.ok() && base_origin.ok() && origin.value() == base_origin.value();
}

}  // namespace

// The GraphQL address is derived from the member base_url_, because the parameter of nearly the
// same name has been moved from by then. base_url_ must therefore be initialized before
// graphql_url_.
GithubClient::GithubClient(std::string base_url, std::string token, HttpClient http)
    : base_url_(std::move(base_url)),
      token_(std::move(token)),
      http_(std::move(http)),
      graphql_url_(GraphqlUrl(base_url_)) {}

// A transport that cannot be set up is reported here, so a GithubClient that exists has one.
util::Result<GithubClient> GithubClient::Create(std::string token,
                                                const GithubClientOptions& options) {
  util::Result<std::unique_ptr<HttpTransport>> transport = HttpTransport::Create(options.transport);
  if (!transport.ok()) return transport.error();
  return GithubClient(options.base_url, std::move(token), HttpClient(std::move(transport.value())));
}

util::Result<PullRequest> GithubClient::GetPullRequest(std::string_view owner,
                                                       std::string_view repo, std::int64_t number) {
  const std::string url = base_url_ + RepoPath(owner, repo) + "/pulls/" + std::to_string(number);
  return Call("GET", url, kPullRequestAccept, nullptr, &DecodePullRequest);
}

util::Result<IssueComment> GithubClient::CreateIssueComment(std::string_view owner,
                                                            std::string_view repo,
                                                            std::int64_t number,
                                                            std::string_view body) {
  const std::string url = base_url_ + IssueCommentsPath(owner, repo, number);
  return Call("POST", url, kCommentAccept, CommentBody(body), &DecodeIssueComment);
}

std::string GithubClient::CommentListUrl(std::string_view owner, std::string_view repo,
                                         std::int64_t number) const {
  // Asks for 100 comments a page, the most GitHub gives, to keep the number of requests low. This
  // address serves the first page; later ones come from CommentPage::next.
  return base_url_ + IssueCommentsPath(owner, repo, number) + "?per_page=100";
}

util::Result<CommentPage> GithubClient::GetCommentPage(const std::string& url,
                                                       const CommentMatch& match) {
  // The decoder needs the headers as well as the body, since the address of the next page comes
  // from the Link header.
  const auto decode = [this, &match](const HttpAnswer& answer) -> util::Result<CommentPage> {
    util::Result<std::vector<MarkedComment>> marked = DecodeCommentPage(answer, match);
    if (!marked.ok()) return marked.error();
    CommentPage page{std::move(marked.value()), NextLink(answer.headers)};
    // Send puts the token on every request, so a next link to another scheme, host or port is
    // dropped rather than followed. The caller then sees a page without a successor, just like the
    // last one.
    if (page.next && !HasOriginOf(*page.next, base_url_)) page.next.reset();
    return page;
  };
  return Call("GET", url, kCommentAccept, nullptr, decode);
}

// An empty optional means the comment no longer exists or cannot be seen, which lets the caller
// tell that case from a real error. A success holds the decoded comment.
util::Result<std::optional<IssueComment>> GithubClient::UpdateIssueComment(std::string_view owner,
                                                                           std::string_view repo,
                                                                           std::int64_t id,
                                                                           std::string_view body) {
  const std::string url = base_url_ + IssueCommentPath(owner, repo, id);
  const auto decode = [](const HttpAnswer& answer) -> util::Result<std::optional<IssueComment>> {
    util::Result<IssueComment> comment = DecodeIssueComment(answer);
    if (!comment.ok()) return comment.error();
    return std::optional<IssueComment>(std::move(comment.value()));
  };
  util::Result<HttpAnswer> answer = Send("PATCH", url, kCommentAccept, CommentBody(body));
  if (!answer.ok()) return answer.error();
  // This must come before Finish, which would turn the 404 into an error. Send has recorded the
  // answer's rate figures by now.
  if (answer.value().status == 404) return std::optional<IssueComment>();
  return Finish(answer.value(), url, decode);
}

// Unlike an update, a 404 here is an error, because Call hands each status outside the 2xx range
// to the classification.
util::Status GithubClient::DeleteIssueComment(std::string_view owner, std::string_view repo,
                                              std::int64_t id) {
  const std::string url = base_url_ + IssueCommentPath(owner, repo, id);
  util::Result<bool> deleted = Call("DELETE", url, kCommentAccept, nullptr, &IgnoreBody);
  if (!deleted.ok()) return deleted.error();
  return util::OkStatus();
}

util::Result<Identity> GithubClient::GetViewer() {
  return Call("POST", graphql_url_, kGraphqlAccept, TextBody(std::string(kViewerQuery)),
              &DecodeViewer);
}

util::Result<Identity> GithubClient::GetAuthenticatedUser() {
  return Call("GET", base_url_ + "user", kCommentAccept, nullptr, &DecodeUser);
}

// The decoder's return type becomes this method's own, so it has to be a util::Result, into which
// the error of a failed Send converts.
template <typename Decode>
auto GithubClient::Call(std::string_view method, const std::string& url, std::string_view accept,
                        std::shared_ptr<BodySource> body, const Decode& decode)
    -> decltype(decode(HttpAnswer())) {
  util::Result<HttpAnswer> answer = Send(method, url, accept, std::move(body));
  if (!answer.ok()) return answer.error();
  return Finish(answer.value(), url, decode);
}

template <typename Decode>
auto GithubClient::Finish(const HttpAnswer& answer, const std::string& url, const Decode& decode)
    -> decltype(decode(answer)) {
  // The address must be the one given to Send, so that RateFor picks the record just refreshed.
  // With another category, a failure would be judged by stale figures.
  auto concluded = Conclude(answer, RateFor(url), decode);
  // Only the message is carried over into the new error, with the token replaced in it.
  if (!concluded.ok()) return Masked(concluded.error().message());
  return concluded;
}

util::Result<HttpAnswer> GithubClient::Send(std::string_view method, const std::string& url,
                                            std::string_view accept,
                                            std::shared_ptr<BodySource> body) {
  // A reference, not a copy: the assignment after the answer has to reach the client's own record.
  RateRecord& rate = RateFor(url);
  // A refusal returns before anything is sent and leaves the record as it was.
  if (std::optional<ApiError> refused = RateLimitPreCheck(method, url, rate, WallClock::now())) {
    return Masked(refused->text);
  }
  HttpRequest request;
  request.method = std::string(method);
  request.url = url;
  request.headers = {{"User-Agent", std::string("tuvo-eval/") + kVersion},
                     {"Accept", std::string(accept)},
                     {"Authorization", "Bearer " + token_}};
  // GET and DELETE pass a null body here and so carry no content type.
  if (body) request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  util::Result<HttpAnswer> answer = http_.Do(request);
  if (!answer.ok()) return Masked(answer.error().message());
  // Runs for each status, so a refused request also updates the figures the next pre-check reads.
  // A transport failure has returned above and keeps the old ones.
  rate = ParseRate(answer.value().headers);
  return answer;
}

RateRecord& GithubClient::RateFor(std::string_view url) {
  // GraphQL has a budget of its own, and its address is recognized by a match of the whole text.
  if (url == graphql_url_) return graphql_rate_;
  // The category goes by the address's whole path, base path included.
  const std::size_t path_start = url.find('/', std::string_view("https://").size());
  const bool search = path_start != std::string_view::npos &&
                      std::string_view(url).substr(path_start).starts_with("/search/");
  return search ? search_rate_ : core_rate_;
}

util::Error GithubClient::Masked(std::string text) const {
  return util::Error(util::ReplaceAll(text, token_, kMask));
}

}  // namespace tuvo::clients
