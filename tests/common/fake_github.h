#pragma once

// A look-alike of GitHub for the tests: a pull request and its comments
// behind the REST and GraphQL requests of the comment step, faults on command.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/tls_server.h"

namespace tuvo::test {

// The creation time of a comment that a test stores with FakeGithub::Add.
inline constexpr std::chrono::sys_seconds kLongAgo{
    std::chrono::sys_days(std::chrono::year(2026) / 1 / 1)};

// One issue comment held by a FakeGithub.
struct StoredComment {
  std::int64_t id = 0;  // assigned by Add and by POST
  std::string body;
  std::string login = "tuvo-bot";  // user.login
  std::int64_t user_id = 4242;     // user.id
  bool minimized = false;  // written as "minimized":{"reason":REASON}; member absent when false
  std::string reason = "OUTDATED";  // a minimizeComment mutation sets its classifier
  bool node_id = true;              // false: written without "node_id"
  // Written as "created_at"; Add keeps it, a POST stores the service's clock.
  std::chrono::sys_seconds created_at = kLongAgo;
};

// A pull request that a FakeGithub knows besides its comments' one.
struct StoredPull {
  std::int64_t number = 42;
  std::string state = "open";
  std::string head_sha;                           // head.sha
  std::string base_full_name = "octo-org/evals";  // base.repo.full_name
  // The commits it holds besides its head, for the list of a commit's pull requests.
  std::vector<std::string> commits = {};
};

// How a FakeGithub behaves.
struct FakeGithubOptions {
  std::string owner = "octo-org";
  std::string repo = "evals";
  std::int64_t number = 42;
  // The token's identity: author of POSTed comments, GraphQL viewer, GET /user.
  std::string login = "tuvo-bot";
  std::int64_t user_id = 4242;
  // false: GraphQL answers 200 {"errors":[{"type":"FORBIDDEN","message":"Resource not accessible
  // by integration"}],"data":null}
  bool graphql = true;
  // false: GET /user answers 403 {"message":"Resource not accessible by integration",
  // "documentation_url":"https://docs.github.com/rest/users/users#get-the-authenticated-user",
  // "status":"403"}
  bool user_endpoint = true;
  // Path prefix of the REST API, such as "/api/v3" (GitHub Enterprise); "" for the public service.
  std::string prefix;
  // When not empty, e.g. "https://127.0.0.2:4443", Link addresses use it instead of "https://" +
  // the request's Host header.
  std::string next_origin;
  // Waited before answering each list page, so that concurrent runs overlap.
  std::chrono::milliseconds list_delay{0};
  // When not 0, a list is answered only once this many comments are stored
  // (or after 30 seconds), so that concurrent runs all post before any lists.
  std::size_t list_waits_for = 0;
  // A PATCH removes the comment it names and answers 404, as if it had been deleted meanwhile.
  bool vanish_on_patch = false;
  // When not 0, a POST leaves only the newest keep comments stored, so that
  // the list stays one page over any number of runs.
  std::size_t keep = 0;
  // false: comments are written without "minimized", as by a server that does not give it.
  bool minimized_member = true;
  // How far the service's clock is ahead of the machine's (behind when
  // negative): the clock of its Date headers and of the comments it stores.
  std::chrono::seconds clock_offset{0};
  // false: answers carry no Date header.
  bool date_header = true;
  // The pull requests that GET repos/{owner}/{repo}/commits/{sha}/pulls lists, in this order,
  // those holding sha as head or among their commits. The one of number, when there is one,
  // gives the GET of that pull request its state, head and base; without, that answer has none.
  std::vector<StoredPull> pulls = {};
};

// A reply that a FakeGithub gives to some of the next requests in place of its own answer.
struct Fault {
  std::string method{};     // the method of the requests it takes, e.g. "POST"
  std::string path_part{};  // text the request target must hold; "" for any target
  int times = 1;            // how many of the matching requests it takes
  Reply reply{};            // what each of them gets
  // When set, makes each reply as the request arrives, in place of reply: for
  // headers that depend on the time, such as a rate limit's reset.
  std::function<Reply()> make_reply{};
  // The request is first carried out as usual (a POSTed comment is stored, an
  // edit made) and only its answer is replaced, e.g. by a close without one.
  bool carried_out = false;
  // When set, called first as the request arrives, on its connection's
  // thread, e.g. to hold it there until other runs have gone ahead.
  std::function<void()> first{};
  // The request is answered as usual once first returns; reply is not used.
  bool answered = false;
};

// A pull request and its issue comments, answering the REST and GraphQL requests of
// the comment step; safe to use from many connection threads at once.
class FakeGithub {
 public:
  explicit FakeGithub(FakeGithubOptions options = {});
  // The handler to give a TlsServer; it refers to this store, which must outlive the server.
  Handler handler();
  // Stores comment with the next id and returns that id.
  std::int64_t Add(StoredComment comment);
  // Every stored comment, in ascending id order.
  std::vector<StoredComment> comments() const;
  // Queues fault: the next fault.times requests that match it get its reply.
  // A request takes the first queued fault it matches; a used-up fault goes.
  void Fail(Fault fault);
  // The service's clock now, in whole seconds.
  std::chrono::sys_seconds Now() const;

 private:
  // The reply to request: a queued fault's or the answer.
  Reply Respond(const RecordedRequest& request);
  // The answer to request.
  Reply Answer(const RecordedRequest& request);
  // The answer to a list of the comments for the query text after '?'.
  Reply List(const RecordedRequest& request, std::string_view query);
  // The answer to a list of the pull requests that hold commit.
  Reply CommitPulls(const std::string& commit) const;
  // The answer to a POST of a new comment whose request body is body.
  Reply Create(const RecordedRequest& request, const std::string& body);
  // The answer to a PATCH of comment id whose request body is body.
  Reply Update(const RecordedRequest& request, std::int64_t id, const std::string& body);
  // The answer to a DELETE of comment id.
  Reply Remove(std::int64_t id);
  // The answer to a GraphQL request whose body is text: the viewer query, or
  // the minimizeComment mutation of a comment by its node_id.
  Reply Graphql(const std::string& text);
  // The answer to the minimizeComment mutation of node_id with classifier.
  Reply Minimize(const std::string& node_id, const std::string& classifier);

  const FakeGithubOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable stored_;       // notified when a comment is stored
  std::vector<StoredComment> comments_;  // ascending ids
  std::deque<Fault> faults_;             // in the order queued
  std::int64_t next_id_ = 1001;
};

}  // namespace tuvo::test
