#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "clients/http.h"
#include "clients/http_client.h"
#include "clients/http_transport.h"
#include "clients/rate.h"
#include "clients/resources.h"
#include "util/error.h"

namespace tuvo::clients {

// Where and how a GithubClient reaches the service.
struct GithubClientOptions {
  std::string base_url = "https://api.github.com/";  // absolute https, ending in "/"
  TransportSettings transport;
};

// The GitHub REST API client of one publishing call: reads a pull request and
// creates issue comments with a bearer token, and remembers the rate figures of
// the latest answer per category of paths.
class GithubClient {
 public:
  // A client that sends token on every request; nothing is sent yet.
  static util::Result<GithubClient> Create(std::string token, const GithubClientOptions& options);

  // GET repos/{owner}/{repo}/pulls/{number}: the pull request, or an error text.
  util::Result<PullRequest> GetPullRequest(std::string_view owner, std::string_view repo,
                                           std::int64_t number);

  // POST repos/{owner}/{repo}/issues/{number}/comments with body as the comment's
  // text: the created comment, or an error text.
  util::Result<IssueComment> CreateIssueComment(std::string_view owner, std::string_view repo,
                                                std::int64_t number, std::string_view body);

 private:
  GithubClient(std::string base_url, std::string token, HttpClient http);

  // Sends one request to path below the base address after the rate pre-check
  // and records the answer's rate figures; any status counts as an answer.
  util::Result<HttpAnswer> Send(std::string_view method, const std::string& path,
                                std::string_view accept, std::shared_ptr<BodySource> body);

  // The rate record of path's category.
  RateRecord& RateFor(std::string_view path);

  // An error with every occurrence of the token in text masked.
  util::Error Masked(std::string text) const;

  std::string base_url_;
  std::string token_;
  HttpClient http_;
  RateRecord core_rate_;
  RateRecord search_rate_;
};

}  // namespace tuvo::clients
