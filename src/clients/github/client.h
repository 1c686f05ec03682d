#pragma once

// The GitHub API client: pull requests, issue comments and the token's
// identity over REST and GraphQL, with rate figures and retries.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/github/rate.h"
#include "clients/github/resources.h"
#include "clients/github/retry.h"
#include "clients/http/client.h"
#include "clients/http/message.h"
#include "clients/http/transport.h"
#include "util/error.h"

namespace tuvo::clients::github {

// Where and how a GithubClient reaches the service.
struct GithubClientOptions {
  std::string base_url = "https://api.github.com/";  // absolute https, ending in "/"
  http::TransportSettings transport;
  RetryPolicy retry;  // none by default
};

// One page of a pull request's comments.
struct CommentPage {
  std::vector<MarkedComment> marked;  // in the listed order
  // The next page's address, only when the answer names one on the origin of
  // the base address: the token goes nowhere else.
  std::optional<std::string> next;
};

// What the failed tries of a request before the current one came to.
struct EarlierTries {
  bool may_have_arrived = false;  // one went out and got no whole answer
};

// How many comments a page of GithubClient::CommentListUrl lists.
inline constexpr int kCommentsPerPage = 100;

// text with every occurrence of token masked.
std::string WithoutToken(std::string_view text, std::string_view token);

// The address of the comments of issue number under base_url, where a comment
// is POSTed.
std::string IssueCommentsUrl(std::string_view base_url, std::string_view owner,
                             std::string_view repo, std::int64_t number);

// The address under base_url of the first page of the pull requests that
// hold commit, as many a page as the service allows.
std::string CommitPullsUrl(std::string_view base_url, std::string_view owner, std::string_view repo,
                           std::string_view commit);

// The GitHub API client of one publishing call, with a bearer token over one
// connection: reads a pull request or the pull requests of a commit; lists,
// creates, updates and deletes issue comments; hides a comment through GraphQL;
// asks whose the token is, by GraphQL or GET user. It keeps the rate figures of
// the latest answer per category of paths, and the service's clock from the
// latest Date. A failed request is tried again as the retry policy allows,
// logging each retry; a comment POST only when it surely did not arrive. Every
// error of a request carries a RequestFailure as its detail.
class GithubClient {
 public:
  // A client that sends token on every request; nothing is sent yet.
  static util::Result<GithubClient> Create(std::string token, const GithubClientOptions& options);

  // GET repos/{owner}/{repo}/pulls/{number}: the pull request, or an error text.
  util::Result<PullRequest> GetPullRequest(std::string_view owner, std::string_view repo,
                                           std::int64_t number);

  // GET CommitPullsUrl for commit: the pull requests that hold it, or an error text.
  util::Result<std::vector<PullRequest>> ListCommitPullRequests(std::string_view owner,
                                                                std::string_view repo,
                                                                std::string_view commit);

  // POST repos/{owner}/{repo}/issues/{number}/comments with body as the comment's
  // text, first_try counting the tries of this comment made before: the created
  // comment, or an error text.
  util::Result<IssueComment> CreateIssueComment(std::string_view owner, std::string_view repo,
                                                std::int64_t number, std::string_view body,
                                                int first_try = 1);

  // The address of the first page of the comments of issue number,
  // kCommentsPerPage a page.
  std::string CommentListUrl(std::string_view owner, std::string_view repo,
                             std::int64_t number) const;

  // GET url, a page of comments: its comments marked as match says and the next
  // page's address, or an error text.
  util::Result<CommentPage> GetCommentPage(const std::string& url, const CommentMatch& match);

  // PATCH repos/{owner}/{repo}/issues/comments/{id} with body as the comment's
  // text: the updated comment, none when the answer is 404, or an error text.
  util::Result<std::optional<IssueComment>> UpdateIssueComment(std::string_view owner,
                                                               std::string_view repo,
                                                               std::int64_t id,
                                                               std::string_view body);

  // What a 404 to a DELETE means.
  enum class IfGone {
    // An error, unless an earlier try of this DELETE may have arrived and
    // removed the comment: then it is done.
    kErrorUnlessRetried,
    kDone,  // the comment is gone, which is what the DELETE was for
  };

  // DELETE repos/{owner}/{repo}/issues/comments/{id}, with a 404 read as
  // if_gone says, or an error text.
  util::Status DeleteIssueComment(std::string_view owner, std::string_view repo, std::int64_t id,
                                  IfGone if_gone = IfGone::kErrorUnlessRetried);

  // Hides the comment node_id as outdated with the GraphQL minimizeComment
  // mutation: success, or an error text. Hiding again changes nothing, so the
  // request is repeatable.
  util::Status MinimizeComment(std::string_view node_id);

  // The token's own account from the GraphQL query of the viewer, or an error text.
  util::Result<Identity> GetViewer();

  // The token's own account from GET user, or an error text.
  util::Result<Identity> GetAuthenticatedUser();

  // The retry policy of the run, which this client's requests draw on, for a
  // caller that tries a whole step again.
  RetryPolicy& retry_policy() { return retry_; }

  // The service's clock at the latest answer that told it (its Date header),
  // against which the times the service writes in its resources can be read;
  // none until an answer has.
  std::optional<std::chrono::sys_seconds> service_time() const { return service_time_; }

 private:
  GithubClient(std::string base_url, std::string token, http::HttpClient http, RetryPolicy retry);

  // One request of this client, and which answers end it.
  struct Request {
    std::string_view method;
    std::string url;  // absolute
    std::string_view accept;
    std::shared_ptr<http::BodySource> body = nullptr;  // none for a request without body
    Idempotence idempotence = Idempotence::kIdempotent;
    int first_try = 1;  // the number of the first try this call makes
    // Decodes a 2xx answer into the caller's object; its error fails the try.
    // None: the body is not read.
    std::function<util::Status(const http::HttpAnswer&)> read = nullptr;
    // Whether an answer that is not 2xx ends the request all the same, told
    // what the earlier tries came to; read is not called then. None: no such answer.
    std::function<bool(const http::HttpAnswer&, EarlierTries)> takes = nullptr;
  };

  // Sends request and tries again as the policy allows, until an answer ends
  // it as CheckAnswer decides; else the error of the last try with its
  // RequestFailure, the token masked.
  util::Status Exchange(const Request& request);

  // Sends one try of request after the rate pre-check and records the
  // answer's rate figures; any status counts as an answer.
  util::Result<http::HttpAnswer> Send(const Request& request);

  // Success when answer, to a try of request after earlier ones, ends the
  // request (a 2xx read as request.read says); else the error of the try with
  // its RequestFailure, the token masked.
  util::Status CheckAnswer(const Request& request, const http::HttpAnswer& answer,
                           EarlierTries earlier);

  // The rate record of url's category.
  RateRecord& RateFor(std::string_view url);

  // error with every occurrence of the token in its text and in its
  // RequestFailure's address masked.
  util::Error Masked(const util::Error& error) const;

  std::string base_url_;
  std::string token_;
  http::HttpClient http_;
  std::string graphql_url_;
  RateRecord core_rate_;
  RateRecord search_rate_;
  RateRecord graphql_rate_;
  RetryPolicy retry_;
  std::optional<std::chrono::sys_seconds> service_time_;
};

}  // namespace tuvo::clients::github
