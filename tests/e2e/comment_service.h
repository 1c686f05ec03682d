#pragma once

// The comment store that the end-to-end tests of the comment step run against,
// and the addresses of pull request 42 of octo-org/evals on it.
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
