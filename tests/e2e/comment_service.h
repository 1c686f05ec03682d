#pragma once

// The comment store that the end-to-end tests of the comment step run against,
// the addresses of pull request 42 of octo-org/evals on it, and the comments
// and faults the tests put in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {

// TUVO_EVAL_ variables (or others) as name and value.
using Settings = std::vector<std::pair<std::string, std::string>>;

// The first line of an update-mode comment of the default key.
inline const std::string kMarker = "<!-- tuvo-eval:comment key=default -->";
// Paths under the API base, and the request targets the server sees.
inline const std::string kPullPath = "repos/octo-org/evals/pulls/42";
inline const std::string kCommentsPath = "repos/octo-org/evals/issues/42/comments";
inline const std::string kPullTarget = "/" + kPullPath;
inline const std::string kCommentsTarget = "/" + kCommentsPath;
inline const std::string kListTarget = kCommentsTarget + "?per_page=100";
// The address of a comment on the pull request as the store writes it, up to
// the comment's id.
inline const std::string kCommentUrl = "https://github.com/octo-org/evals/pull/42#issuecomment-";

// A secondary rate limit's answer in its older form, whose error text is the
// message alone.
inline const std::string kAbuseLimit =
    R"({"message":"You have exceeded a secondary rate limit.",)"
    R"("documentation_url":"https://docs.github.com/v3/#abuse-rate-limits"})";
// The answer to a token that may not do what it asks.
inline const std::string kNotAccessible = R"({"message":"Resource not accessible by integration"})";
// The error of a request whose connection closed before its answer, after
// its method and opening quote and address, e.g. Post "https://HOST/PATH.
inline const std::string kClosedError =
    "\": connection closed before an answer arrived; the request is not sent again";

// A comment with body by login (user id user_id), minimized or not; the
// defaults are the token's own identity on the store.
inline test::StoredComment Comment(std::string body, std::string login = "tuvo-bot",
                                   std::int64_t user_id = 4242, bool minimized = false) {
  test::StoredComment comment;
  comment.body = std::move(body);
  comment.login = std::move(login);
  comment.user_id = user_id;
  comment.minimized = minimized;
  return comment;
}

// A fault that answers the next times requests of method to a target holding
// path_part with status, body and headers.
inline test::Fault Failing(std::string method, std::string path_part, int status,
                           std::string body = "", int times = 1,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
  test::Fault fault;
  fault.method = std::move(method);
  fault.path_part = std::move(path_part);
  fault.times = times;
  fault.reply = test::Reply::With(status, std::move(body), std::move(headers));
  return fault;
}

// A fault that stores the next POSTed comment and then closes the connection
// without answering.
inline test::Fault StoredThenClosed() {
  test::Fault fault;
  fault.method = "POST";
  fault.path_part = kCommentsTarget;
  fault.reply.ending = test::Reply::Ending::kNoAnswer;
  fault.carried_out = true;
  return fault;
}

// A fault that closes the connection of the next comment POST without
// answering and without storing the comment: it was lost on its way.
inline test::Fault ClosedBeforeStored() {
  test::Fault fault = StoredThenClosed();
  fault.carried_out = false;
  return fault;
}

// The bodies of the comments stored in github, by id.
inline std::vector<std::pair<std::int64_t, std::string>> Bodies(const test::FakeGithub& github) {
  std::vector<std::pair<std::int64_t, std::string>> bodies;
  for (const test::StoredComment& comment : github.comments()) {
    bodies.emplace_back(comment.id, comment.body);
  }
  return bodies;
}

// A comment store and the HTTPS server that serves it.
struct Service {
  explicit Service(test::FakeGithubOptions options = {}, test::ServerOptions server_options = {})
      : github(std::move(options)), server(github.handler(), std::move(server_options)) {}

  // "METHOD TARGET" of each request the server read, in order, from the
  // request numbered first (0 for the first).
  std::vector<std::string> Requests(std::size_t first = 0) const {
    std::vector<std::string> lines;
    const std::vector<test::RecordedRequest> requests = server.requests();
    for (std::size_t i = first; i < requests.size(); ++i) {
      lines.push_back(requests[i].method + " " + requests[i].target);
    }
    return lines;
  }

  // The environment of a pull-request build against this server, with settings.
  std::vector<std::string> Env(const Settings& settings = {}) const {
    std::vector<std::string> env = PullRequestEnv(server.base_url());
    for (const auto& [name, value] : settings) env = With(env, name, value);
    return env;
  }

  // The environment of an update-mode run, with further settings.
  std::vector<std::string> UpdateEnv(Settings settings = {}) const {
    settings.insert(settings.begin(), {"TUVO_EVAL_COMMENT_MODE", "update"});
    return Env(settings);
  }

  // The server's address followed by path.
  std::string Url(const std::string& path) const { return server.base_url() + path; }

  test::FakeGithub github;
  test::TlsServer server;
};

}  // namespace tuvo::e2e
