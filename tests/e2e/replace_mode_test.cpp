// Replace mode end to end, against the comment store served over HTTPS on
// loopback: each run posts a new marked comment and hides the token's older
// ones of its key as outdated through GraphQL, so that only the newest stays
// visible, whatever order runs finish in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/log_messages.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::FakeGithubOptions;
using test::kCommentCreated;
using test::kDryRun;
using test::kExecuting;
using test::kHideFailed;
using test::kLeftForHead;
using test::kOlderHidden;
using test::kRetrying;
using test::RecordedRequest;
using test::StoredComment;
using test::StoredPull;

const std::string kGraphql = "POST /graphql";
// The head of the pull request in the tests that use AtHead(). A run given kOlder instead counts
// as outdated because the two differ.
const std::string kHead = "9fceb02d0ae598e95dc970b74767f19372d61af8";
const std::string kOlder = "e83c5163316f89bfbde7d9ab23ca2e25604af290";

// The summary of run number n.
std::string Summary(int n) { return "<p>run " + std::to_string(n) + "</p>\n"; }

// The replace-mode body of the default key for summary.
std::string Body(const std::string& summary) { return kMarker + "\n" + summary; }

// The environment of a replace-mode run against service, with further settings.
std::vector<std::string> ReplaceEnv(const Service& service, const Settings& settings = {}) {
  // The mode comes first and a test's own settings are added behind it, so each test names only
  // what it changes.
  Settings all = {{"TUVO_EVAL_COMMENT_MODE", "replace"}};
  all.insert(all.end(), settings.begin(), settings.end());
  return service.Env(all);
}

// The GraphQL request body that hides the comment id.
std::string MinimizeBody(std::int64_t id) {
  // The adjacent literals are joined before the id is appended, so comment 1001 is addressed as
  // "IC_kwDO1001". Tests compare this text byte for byte, so even a change in the order of the
  // JSON members would fail them.
  return R"q({"query":"mutation($id:ID!){minimizeComment(input:{subjectId:$id,)q"
         R"q(classifier:OUTDATED}){minimizedComment{isMinimized}}}","variables":{"id":"IC_kwDO)q" +
         std::to_string(id) + R"("}})";
}

// The ids of the comments in github that are hidden, each with its reason.
std::vector<std::pair<std::int64_t, std::string>> Hidden(const test::FakeGithub& github) {
  // The pairs come in the order of the store, oldest first, while the requests that hide comments
  // go newest first. Expected values for the two therefore run in opposite directions.
  std::vector<std::pair<std::int64_t, std::string>> hidden;
  for (const StoredComment& comment : github.comments()) {
    if (comment.minimized) hidden.emplace_back(comment.id, comment.reason);
  }
  return hidden;
}

// The bodies of the GraphQL requests that service read from the request numbered first.
std::vector<std::string> GraphqlBodies(const Service& service, std::size_t first = 0) {
  std::vector<std::string> bodies;
  // The log is read once, so the loop works on a fixed copy. first counts requests of every kind,
  // not only GraphQL ones, which lets a test pass the log's size from before a run.
  const std::vector<RecordedRequest> requests = service.server.requests();
  for (std::size_t i = first; i < requests.size(); ++i) {
    if (requests[i].method == "POST" && requests[i].target == "/graphql") {
      bodies.push_back(requests[i].body);
    }
  }
  return bodies;
}

// The url and error of each WARN line of a failed hide in out.
std::vector<std::pair<std::string, std::string>> FailedHides(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> failed;
  for (const LogRecord& record : LogRecords(out, kHideFailed)) {
    // The checks are made here so that each test using this helper also pins the level and the
    // exact set and order of the attributes, not only the two values it gets back.
    EXPECT_EQ(record["level"], "WARN");
    EXPECT_EQ(Keys(LogAttributes(record)), (std::vector<std::string>{"msg", "url", "error"}));
    failed.emplace_back(record["url"], record["error"]);
  }
  return failed;
}

TEST(ReplaceModeTest, ThreeRunsLeaveThreeCommentsTheOlderTwoHiddenAsOutdated) {
  Service service;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::size_t before = service.server.requests().size();
    const Outcome outcome = RunWithSummary(ReplaceEnv(service), Summary(run));
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    const std::int64_t created = 1000 + run;
    EXPECT_EQ(LogValue(outcome.out, kCommentCreated, "url"), kCommentUrl + std::to_string(created));
    std::vector<std::string> requests = {"GET " + kPullTarget, "POST " + kCommentsTarget,
                                         "GET " + kListTarget};
    if (run == 1) {
      EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kCommentCreated}));
    } else {
      // The run before's comment is the one visible: one GraphQL call hides it.
      requests.push_back(kGraphql);
      EXPECT_EQ(LogMessages(outcome.out),
                (std::vector<std::string>{kExecuting, kCommentCreated, kOlderHidden}));
      EXPECT_EQ(LogValue(outcome.out, kOlderHidden, "count"), "1");
      EXPECT_EQ(GraphqlBodies(service, before),
                std::vector<std::string>{MinimizeBody(created - 1)});
    }
    EXPECT_EQ(service.Requests(before), requests);
  }
  EXPECT_EQ(Bodies(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{
                {1001, Body(Summary(1))}, {1002, Body(Summary(2))}, {1003, Body(Summary(3))}}));
  EXPECT_EQ(Hidden(service.github), (std::vector<std::pair<std::int64_t, std::string>>{
                                        {1001, "OUTDATED"}, {1002, "OUTDATED"}}));
  // The hide is asked for as the identity query is.
  for (const RecordedRequest& request : service.server.requests()) {
    if (request.target != "/graphql") continue;
    ASSERT_NE(request.Header("Accept"), nullptr);
    EXPECT_EQ(*request.Header("Accept"), "application/json");
    ASSERT_NE(request.Header("Content-Type"), nullptr);
    EXPECT_EQ(*request.Header("Content-Type"), "application/json");
  }
}

TEST(ReplaceModeTest, OnlyTheOwnVisibleOlderCommentsOfTheKeyAreHidden) {
  struct Case {
    const char* name;
    Settings settings;
    std::vector<std::int64_t> hidden;  // besides the one hidden before
  };
  // Stored as 1001 to 1007, the run's comment is 1008.
  const Case cases[] = {
      {"own from the created comment", {}, {1001, 1005}},
      // The author setting decides, by login.
      {"own by the author setting", {{"TUVO_EVAL_COMMENT_AUTHOR", "someone"}}, {1002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    service.github.Add(Comment(kMarker + "\n<p>own</p>"));                             // 1001
    service.github.Add(Comment(kMarker + "\n<p>theirs</p>", "someone", 7));            // 1002
    service.github.Add(Comment("<!-- tuvo-eval:comment key=other -->\n<p>own</p>"));   // 1003
    service.github.Add(Comment(kMarker + "\n<p>hidden</p>", "tuvo-bot", 4242, true));  // 1004
    service.github.Add(Comment(kMarker + "\r\n<p>edited in a browser</p>"));           // 1005
    service.github.Add(Comment("<p>unmarked</p>\n" + kMarker));                        // 1006
    service.github.Add(Comment(kMarker + "\n<p>renamed</p>", "tuvo-bot", 99));         // 1007
    const Outcome outcome = RunWithSummary(ReplaceEnv(service, c.settings), Summary(1));
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    std::vector<std::pair<std::int64_t, std::string>> hidden = {{1004, "OUTDATED"}};
    for (const std::int64_t id : c.hidden) hidden.emplace_back(id, "OUTDATED");
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(Hidden(service.github), hidden);
    EXPECT_EQ(LogValue(outcome.out, kOlderHidden, "count"), std::to_string(c.hidden.size()));
    // Newest first, and no identity request.
    std::vector<std::string> bodies;
    for (auto id = c.hidden.rbegin(); id != c.hidden.rend(); ++id) {
      bodies.push_back(MinimizeBody(*id));
    }
    EXPECT_EQ(GraphqlBodies(service), bodies);
    const std::vector<std::string> requests = service.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /user"), 0);
  }
}

TEST(ReplaceModeTest, AServerWithoutTheMinimizedMemberHasAtMostTwentyHiddenARunNewestFirst) {
  FakeGithubOptions options;
  options.minimized_member = false;
  Service service(options);
  for (int i = 0; i < 25; ++i) service.github.Add(Comment(Body(Summary(i))));  // 1001 to 1025
  const Outcome outcome = RunWithSummary(ReplaceEnv(service), Summary(25));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogValue(outcome.out, kOlderHidden, "count"), "20");
  std::vector<std::string> bodies;
  std::vector<std::pair<std::int64_t, std::string>> hidden;
  for (std::int64_t id = 1025; id > 1005; --id) bodies.push_back(MinimizeBody(id));
  for (std::int64_t id = 1006; id <= 1025; ++id) hidden.emplace_back(id, "OUTDATED");
  EXPECT_EQ(GraphqlBodies(service), bodies);
  EXPECT_EQ(Hidden(service.github), hidden);
}

TEST(ReplaceModeTest, AFailedHideIsAWarningAndTheOthersAreStillTried) {
  struct Case {
    const char* name;
    std::optional<test::Fault> fault;
    bool node_id;       // of comment 1002, hidden first
    std::string error;  // "{graphql}" stands for the GraphQL address
  };
  const Case cases[] = {
      {"an HTTP error", Failing("POST", "/graphql", 502, "<html>Bad Gateway</html>"), true,
       "POST {graphql}: 502  []"},
      {"GraphQL errors",
       Failing("POST", "/graphql", 200,
               R"({"data":{"minimizeComment":null},"errors":[{"type":"FORBIDDEN",)"
               R"("message":"Resource not accessible by integration"}]})"),
       true, "GraphQL error: Resource not accessible by integration"},
      {"no node_id", std::nullopt, false, "the comment has no node_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    service.github.Add(Comment(Body(Summary(1))));
    StoredComment second = Comment(Body(Summary(2)));
    second.node_id = c.node_id;
    service.github.Add(second);
    if (c.fault) service.github.Fail(*c.fault);
    const Outcome outcome = RunWithSummary(ReplaceEnv(service), Summary(3));
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(
        FailedHides(outcome.out),
        (std::vector<std::pair<std::string, std::string>>{
            {kCommentUrl + "1002", ReplaceAll(c.error, "{graphql}", service.Url("graphql"))}}));
    EXPECT_EQ(LogMessages(outcome.out),
              (std::vector<std::string>{kExecuting, kCommentCreated, kHideFailed, kOlderHidden}));
    EXPECT_EQ(LogValue(outcome.out, kOlderHidden, "count"), "1");
    EXPECT_EQ(Hidden(service.github),
              (std::vector<std::pair<std::int64_t, std::string>>{{1001, "OUTDATED"}}));
  }
}

TEST(ReplaceModeTest, AHideThatFailedForNowIsTriedAgainWithRetries) {
  Service service;
  service.github.Add(Comment(Body(Summary(1))));
  service.github.Fail(Failing("POST", "/graphql", 502, "<html>Bad Gateway</html>"));
  const Outcome outcome =
      RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_RETRIES", "1"}}), Summary(2));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out),
            (std::vector<std::string>{kExecuting, kCommentCreated, kRetrying, kOlderHidden}));
  EXPECT_EQ(LogValue(outcome.out, kRetrying, "url"), service.Url("graphql"));
  EXPECT_EQ(GraphqlBodies(service),
            (std::vector<std::string>{MinimizeBody(1001), MinimizeBody(1001)}));
  EXPECT_EQ(Hidden(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{{1001, "OUTDATED"}}));
}

TEST(ReplaceModeTest, ConcurrentRunsLeaveEveryCommentAndOnlyTheNewestVisible) {
  constexpr int kRuns = 8;
  FakeGithubOptions options;
  // Every run posts before any lists, and every list is read before any
  // hide, so that the runs race as closely as they can.
  options.list_waits_for = kRuns;
  options.list_delay = std::chrono::milliseconds(500);
  Service service(options);
  std::vector<std::string> summaries;
  for (int i = 0; i < kRuns; ++i) summaries.push_back(Summary(i));
  int most_hidden = 0;
  for (const Outcome& outcome : RunAtOnce(ReplaceEnv(service), summaries)) {
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogRecords(outcome.out, kHideFailed).size(), 0u) << outcome.out;
    const std::optional<std::string> count = LogValue(outcome.out, kOlderHidden, "count");
    if (count) most_hidden = std::max(most_hidden, std::stoi(*count));
  }
  // The newest comment's run found all the others visible.
  EXPECT_EQ(most_hidden, kRuns - 1);
  const std::vector<StoredComment> left = service.github.comments();
  ASSERT_EQ(left.size(), static_cast<std::size_t>(kRuns));
  for (std::size_t i = 0; i + 1 < left.size(); ++i) {
    EXPECT_TRUE(left[i].minimized) << left[i].id;
  }
  EXPECT_FALSE(left.back().minimized);
}

TEST(ReplaceModeTest, APostThatMayHaveArrivedIsLookedForBeforeItIsSentAgain) {
  Service service;
  service.github.Add(Comment(Body(Summary(1))));
  service.github.Fail(StoredThenClosed());
  const Outcome outcome =
      RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_RETRIES", "3"}}), Summary(2));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out),
            (std::vector<std::string>{kExecuting, kRetrying, kCommentCreated, kOlderHidden}));
  EXPECT_EQ(LogValue(outcome.out, kCommentCreated, "url"), kCommentUrl + "1002");
  // The list, read again, shows the comment that arrived; whose it is comes
  // from the token, as no answer told.
  EXPECT_EQ(
      service.Requests(),
      (std::vector<std::string>{"GET " + kPullTarget, "POST " + kCommentsTarget,
                                "GET " + kListTarget, kGraphql, "GET " + kListTarget, kGraphql}));
  EXPECT_EQ(Bodies(service.github), (std::vector<std::pair<std::int64_t, std::string>>{
                                        {1001, Body(Summary(1))}, {1002, Body(Summary(2))}}));
  EXPECT_EQ(Hidden(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{{1001, "OUTDATED"}}));
}

TEST(ReplaceModeTest, APostLostOnItsWayIsSentAgainThoughAnEarlierRunPostedTheSameSummary) {
  // Run 1's summary was replaced by run 2's; this run has run 1's summary
  // again, and its first POST is cut off before it is stored.
  Service service;
  service.github.Add(Comment(Body(Summary(1)), "tuvo-bot", 4242, true));
  service.github.Add(Comment(Body(Summary(2))));
  service.github.Fail(ClosedBeforeStored());
  const Outcome outcome =
      RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_RETRIES", "3"}}), Summary(1));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out),
            (std::vector<std::string>{kExecuting, kRetrying, kCommentCreated, kOlderHidden}));
  EXPECT_EQ(LogValue(outcome.out, kCommentCreated, "url"), kCommentUrl + "1003");
  EXPECT_EQ(Bodies(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{
                {1001, Body(Summary(1))}, {1002, Body(Summary(2))}, {1003, Body(Summary(1))}}));
  EXPECT_EQ(Hidden(service.github), (std::vector<std::pair<std::int64_t, std::string>>{
                                        {1001, "OUTDATED"}, {1002, "OUTDATED"}}));
}

// Holds one request where it arrives until the test opens the gate, so that
// other runs go ahead of the run that sent it; the request is then answered
// as usual. Every wait is bounded, so a failing test does not hang.
class Gate {
 public:
  Gate() : state_(std::make_shared<State>()) {}
  ~Gate() { Open(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // The fault that holds the next request of method to a target holding path_part here.
  test::Fault Holding(std::string method, std::string path_part) const {
    test::Fault fault;
    fault.method = std::move(method);
    fault.path_part = std::move(path_part);
    fault.answered = true;
    fault.first = [state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->arrived = true;
      state->changed.notify_all();
      state->changed.wait_for(lock, kLongest, [&state] { return state->open; });
    };
    return fault;
  }

  // Whether the held request has arrived, waiting for it as long as a run may take.
  bool Arrived() const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, kLongest, [this] { return state_->arrived; });
  }

  // Lets the held request go on.
  void Open() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }

 private:
  static constexpr std::chrono::seconds kLongest{60};
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool open = false;
  };
  std::shared_ptr<State> state_;
};

// The ids of the comments in github that are not hidden.
std::vector<std::int64_t> Visible(const test::FakeGithub& github) {
  std::vector<std::int64_t> visible;
  for (const StoredComment& comment : github.comments()) {
    if (!comment.minimized) visible.push_back(comment.id);
  }
  return visible;
}

TEST(ReplaceModeTest, ARunWhosePostAnswerWasLostTakesItsCommentWhateverNewerRunsDid) {
  // Run 1 POSTs comment 1001 and loses the answer; while it waits to look
  // for it, the other runs go as the case says. Then run 1 reads the list.
  enum class Others {
    kNone,
    kPostedAndHidIt,  // runs 2 and 3 post 1002 and 1003, and hide 1001 and 1002
    kPostedBesideIt,  // run 2 posts 1002 and hides 1001 only after run 1 is done
  };
  struct Case {
    const char* name;
    Others others;
    FakeGithubOptions options;
    std::vector<std::string> requests;  // as the server saw them, in order
    std::vector<std::int64_t> visible;
  };
  const std::string pull = "GET " + kPullTarget;
  const std::string post = "POST " + kCommentsTarget;
  const std::string list = "GET " + kListTarget;
  FakeGithubOptions behind;
  behind.clock_offset = std::chrono::hours(-1);
  FakeGithubOptions undated;
  undated.date_header = false;
  // Run 1's requests when no other run posts: the POST, the list that finds
  // its comment and, to tell it is its own, the viewer; the list of older ones.
  const std::vector<std::string> alone = {pull, post, list, kGraphql, list};
  const Case cases[] = {
      {"no other run", Others::kNone, {}, alone, {1001}},
      // By the machine's clock the comment would be older than the run.
      {"the service's clock an hour behind the machine's", Others::kNone, behind, alone, {1001}},
      {"a service without Date", Others::kNone, undated, alone, {1001}},
      {"newer runs posted and hid it",
       Others::kPostedAndHidIt,
       {},
       {pull, post, list,            // run 1, held
        pull, post, list, kGraphql,  // run 2 hides 1001
        pull, post, list, kGraphql,  // run 3 hides 1002
        kGraphql, list},             // run 1 takes 1001 and hides nothing
       {1003}},
      {"a newer comment beside it",
       Others::kPostedBesideIt,
       {},
       {pull, post, list,  // run 1, held
        pull, post, list,  // run 2, held
        kGraphql, list,    // run 1 takes 1001 and hides nothing
        kGraphql},         // run 2 hides 1001
       {1002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service(c.options);
    service.github.Fail(StoredThenClosed());
    Gate first_list;
    service.github.Fail(first_list.Holding("GET", kListTarget));
    Gate second_list;
    if (c.others == Others::kPostedBesideIt) {
      service.github.Fail(second_list.Holding("GET", kListTarget));
    }
    Outcome first;
    std::thread run([&] {
      first = RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_RETRIES", "3"}}), Summary(1));
    });
    std::vector<Outcome> others;
    std::optional<std::thread> beside;
    if (first_list.Arrived()) {
      if (c.others == Others::kPostedAndHidIt) {
        for (int n = 2; n <= 3; ++n)
          others.push_back(RunWithSummary(ReplaceEnv(service), Summary(n)));
      } else if (c.others == Others::kPostedBesideIt) {
        others.emplace_back();
        beside.emplace([&] { others[0] = RunWithSummary(ReplaceEnv(service), Summary(2)); });
        EXPECT_TRUE(second_list.Arrived());
      }
    } else {
      ADD_FAILURE() << "run 1 did not list";
    }
    first_list.Open();
    run.join();
    second_list.Open();
    if (beside) beside->join();

    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(LogMessages(first.out),
              (std::vector<std::string>{kExecuting, kRetrying, kCommentCreated}));
    EXPECT_EQ(LogValue(first.out, kCommentCreated, "url"), kCommentUrl + "1001");
    for (const Outcome& other : others) {
      EXPECT_EQ(other.exit_code, 0);
      EXPECT_EQ(other.err, "");
    }
    std::vector<std::pair<std::int64_t, std::string>> bodies;
    for (int n = 1; n <= 1 + static_cast<int>(others.size()); ++n) {
      bodies.emplace_back(1000 + n, Body(Summary(n)));
    }
    EXPECT_EQ(Bodies(service.github), bodies);
    EXPECT_EQ(Visible(service.github), c.visible);
    EXPECT_EQ(service.Requests(), c.requests);
  }
}

TEST(ReplaceModeTest, APostLostOnItsWayIsSentAgainThoughAnEarlierRunsSameSummaryIsVisible) {
  // A run again of the summary that comment 1001, the newest and visible,
  // holds; its first POST is cut off before it is stored. 1001 was created
  // two seconds before the run, so it is no comment of the run's.
  Service service;
  StoredComment earlier = Comment(Body(Summary(1)));
  earlier.created_at = service.github.Now() - std::chrono::seconds(2);
  service.github.Add(earlier);
  service.github.Fail(ClosedBeforeStored());
  const Outcome outcome =
      RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_RETRIES", "3"}}), Summary(1));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out),
            (std::vector<std::string>{kExecuting, kRetrying, kCommentCreated, kOlderHidden}));
  EXPECT_EQ(LogValue(outcome.out, kCommentCreated, "url"), kCommentUrl + "1002");
  // The list shows nothing of this run's, so whose 1001 is need not be asked.
  const std::string post = "POST " + kCommentsTarget;
  const std::string list = "GET " + kListTarget;
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, post, list, post, list, kGraphql}));
  EXPECT_EQ(Bodies(service.github), (std::vector<std::pair<std::int64_t, std::string>>{
                                        {1001, Body(Summary(1))}, {1002, Body(Summary(1))}}));
  EXPECT_EQ(Visible(service.github), std::vector<std::int64_t>{1002});
}

// The comment store whose pull request 42 has kHead as its head.
FakeGithubOptions AtHead() {
  // Only the head is set, and the other members keep their defaults.
  StoredPull pull;
  pull.head_sha = kHead;
  FakeGithubOptions options;
  options.pulls = {pull};
  return options;
}

// The replace-mode body of the default key for commit and summary.
std::string CommitBody(const std::string& commit, const std::string& summary) {
  // The marker stays on the first line, where the search expects it, and the commit goes on the
  // second. That line lets a later run tell which commit a comment was made for.
  return kMarker + "\n<!-- tuvo-eval:commit=" + commit + " -->\n" + summary;
}

TEST(ReplaceModeTest, AnOutdatedRunPostsNothingWhileTheHeadsCommentIsVisible) {
  Service service(AtHead());
  service.github.Add(Comment(CommitBody(kHead, Summary(1))));
  const Outcome outcome =
      RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_COMMIT", kOlder}}), Summary(2));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kLeftForHead}));
  const std::vector<LogRecord> left = LogRecords(outcome.out, kLeftForHead);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(LogAttributes(left[0]),
            (std::vector<std::pair<std::string, std::string>>{{"msg", kLeftForHead},
                                                              {"url", kCommentUrl + "1001"},
                                                              {"commit", kOlder},
                                                              {"head", kHead}}));
  // The owner is learned from the token, as nothing was posted.
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "GET " + kListTarget, kGraphql}));
  EXPECT_EQ(service.github.comments().size(), 1u);
}

TEST(ReplaceModeTest, AnOutdatedRunPostsWhenTheHeadsCommentIsHiddenAndAHeadRunAlways) {
  struct Case {
    const char* name;
    std::string commit;
    bool head_hidden;
  };
  const Case cases[] = {
      {"outdated, the head's comment hidden", kOlder, true},
      {"for the head", kHead, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service(AtHead());
    service.github.Add(Comment(CommitBody(kHead, Summary(1)), "tuvo-bot", 4242, c.head_hidden));
    const Outcome outcome =
        RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_COMMIT", c.commit}}), Summary(2));
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogValue(outcome.out, kCommentCreated, "url"), kCommentUrl + "1002");
    EXPECT_EQ(LogRecords(outcome.out, kLeftForHead).size(), 0u);
    const std::vector<StoredComment> stored = service.github.comments();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].body, CommitBody(c.commit, Summary(2)));
    EXPECT_TRUE(stored[0].minimized);
    EXPECT_FALSE(stored[1].minimized);
  }
}

TEST(ReplaceModeTest, AnOutdatedRunThatMissedTheHeadsCommentHidesItsOwn) {
  // The head's run posts between the outdated run's first list and its POST:
  // the first list is answered without it.
  Service service(AtHead());
  service.github.Add(Comment(CommitBody(kHead, Summary(1))));
  service.github.Fail(Failing("GET", kListTarget, 200, "[]"));
  const Outcome outcome =
      RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_COMMIT", kOlder}}), Summary(2));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out),
            (std::vector<std::string>{kExecuting, kCommentCreated, kLeftForHead}));
  EXPECT_EQ(LogValue(outcome.out, kLeftForHead, "url"), kCommentUrl + "1001");
  EXPECT_EQ(GraphqlBodies(service), std::vector<std::string>{MinimizeBody(1002)});
  EXPECT_EQ(Hidden(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{{1002, "OUTDATED"}}));
}

// A dry run logs what it would post, marker line included, so the body can be checked without a
// pull request being touched.
TEST(ReplaceModeTest, ADryRunNamesTheModeAndSendsNothing) {
  Service service;
  const Outcome outcome =
      RunWithSummary(ReplaceEnv(service, {{"TUVO_EVAL_DRY_RUN", "1"}}), Summary(1));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogValue(outcome.out, kDryRun, "mode"), "replace");
  EXPECT_EQ(LogValue(outcome.out, kDryRun, "url"), service.Url(kCommentsPath));
  EXPECT_EQ(LogValue(outcome.out, kDryRun, "body"), Body(Summary(1)));
  // Not even the pull request is looked up, so a dry run puts no request at all on the server.
  EXPECT_TRUE(service.server.requests().empty());
}

}  // namespace
}  // namespace tuvo::e2e
