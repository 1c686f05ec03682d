// A run that knows its commit (TUVO_EVAL_COMMIT) end to end, against the
// comment store served over HTTPS on loopback: without a pull-request address
// it finds the pull request whose head is the commit, and in update mode it
// records the commit in the comment so that a run for an older commit leaves
// the head's comment as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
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
using test::kCommentUpdated;
using test::kDryRun;
using test::kExecuting;
using test::kLeftForHead;
using test::kNoPullForCommit;
using test::kRetrying;
using test::kSeveralPulls;
using test::RecordedRequest;
using test::StoredComment;
using test::StoredPull;

const std::string kSummary = "<h2>Eval results</h2>\n<p>score 0.93</p>\n";
// The pull request's head, an older commit of its branch, and one older still.
const std::string kHead = "9fceb02d0ae598e95dc970b74767f19372d61af8";
const std::string kOlder = "e83c5163316f89bfbde7d9ab23ca2e25604af290";
const std::string kOldest = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
const std::string kPullAccept =
    "application/vnd.github.symmetra-preview+json, application/vnd.github.sailor-v-preview+json";

// The path of the lookup of commit's pull requests, under the API base.
std::string LookupPath(const std::string& commit) {
  return "repos/octo-org/evals/commits/" + commit + "/pulls?per_page=100";
}

std::string LookupTarget(const std::string& commit) { return "/" + LookupPath(commit); }

// The second line of an update-mode body for commit.
std::string CommitLine(const std::string& commit) {
  return "<!-- tuvo-eval:commit=" + commit + " -->";
}

// An update-mode body of the default key for commit (none: without the commit line).
std::string Body(const std::optional<std::string>& commit, const std::string& summary) {
  return kMarker + "\n" + (commit ? CommitLine(*commit) + "\n" : "") + summary;
}

// The open pull request number of octo-org/evals whose head is head.
StoredPull OpenPull(std::int64_t number, std::string head = kHead) {
  StoredPull pull;
  pull.number = number;
  pull.head_sha = std::move(head);
  return pull;
}

// The comment store with pulls, commenting on number.
FakeGithubOptions WithPulls(std::vector<StoredPull> pulls, std::int64_t number = 42) {
  FakeGithubOptions options;
  options.pulls = std::move(pulls);
  options.number = number;
  return options;
}

// The environment of a branch build for commit, with no pull-request address, and settings.
std::vector<std::string> BranchEnv(const Service& service, const std::string& commit,
                                   Settings settings = {}) {
  settings.emplace_back("TUVO_EVAL_COMMIT", commit);
  return With(service.Env(settings), "DRAVIK_PULL_REQUEST", std::nullopt);
}

TEST(CommitTest, ABuildWithoutAnAddressCommentsOnThePullRequestOfItsCommit) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update mode" : "create mode");
    Service service(WithPulls({OpenPull(42)}));
    Settings settings;
    if (update) settings.emplace_back("TUVO_EVAL_COMMENT_MODE", "update");
    // Given in upper case, as some platforms write it; looked up and kept in lower case.
    const Outcome outcome = RunWithSummary(
        BranchEnv(service, "9FCEB02D0AE598E95DC970B74767F19372D61AF8", settings), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    if (update) {
      EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kCommentCreated}));
      EXPECT_EQ(service.Requests(),
                (std::vector<std::string>{"GET " + LookupTarget(kHead), "GET " + kListTarget,
                                          "POST " + kCommentsTarget, "GET " + kListTarget}));
      EXPECT_EQ(Bodies(service.github),
                (std::vector<std::pair<std::int64_t, std::string>>{{1001, Body(kHead, kSummary)}}));
    } else {
      EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
      EXPECT_EQ(service.Requests(), (std::vector<std::string>{"GET " + LookupTarget(kHead),
                                                              "POST " + kCommentsTarget}));
      EXPECT_EQ(Bodies(service.github),
                (std::vector<std::pair<std::int64_t, std::string>>{{1001, kSummary}}));
    }
    // The lookup is asked for as the pull request is.
    const std::vector<RecordedRequest> requests = service.server.requests();
    ASSERT_FALSE(requests.empty());
    ASSERT_NE(requests[0].Header("Accept"), nullptr);
    EXPECT_EQ(*requests[0].Header("Accept"), kPullAccept);
  }
}

TEST(CommitTest, OnlyAnOpenPullRequestOfTheRepositoryWithTheCommitAsHeadCounts) {
  StoredPull closed = OpenPull(42);
  closed.state = "closed";
  StoredPull moved_on = OpenPull(42, kOlder);  // holds the commit, but its head is newer
  moved_on.commits = {kHead};
  StoredPull from_fork = OpenPull(42);  // the same commit proposed to another repository
  from_fork.base_full_name = "someone/evals";
  StoredPull other_case = OpenPull(42);
  other_case.base_full_name = "Octo-Org/Evals";
  struct Case {
    const char* name;
    std::vector<StoredPull> pulls;
    std::optional<std::int64_t> commented;  // none: the comment is skipped
    std::vector<std::string> messages;
    std::string numbers = "";  // of the several-pull-requests line
  };
  const Case cases[] = {
      {"no pull request", {}, std::nullopt, {kExecuting, kNoPullForCommit}},
      {"a closed one", {closed}, std::nullopt, {kExecuting, kNoPullForCommit}},
      {"one whose head is newer", {moved_on}, std::nullopt, {kExecuting, kNoPullForCommit}},
      {"one into another repository", {from_fork}, std::nullopt, {kExecuting, kNoPullForCommit}},
      {"the repository's name in another case", {other_case}, 42, {kExecuting}},
      {"one open among closed ones", {closed, OpenPull(43), from_fork}, 43, {kExecuting}},
      {"several open ones",
       {OpenPull(15), OpenPull(12), closed, OpenPull(40, kOlder)},
       12,
       {kExecuting, kSeveralPulls},
       "12 15"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Service service(WithPulls(test.pulls, test.commented.value_or(42)));
    const Outcome outcome = RunWithSummary(BranchEnv(service, kHead), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out), test.messages);
    std::vector<std::string> requests = {"GET " + LookupTarget(kHead)};
    if (test.commented) {
      requests.push_back("POST /repos/octo-org/evals/issues/" + std::to_string(*test.commented) +
                         "/comments");
    } else {
      EXPECT_EQ(LogAttributes(LogRecords(outcome.out, kNoPullForCommit).at(0)),
                (std::vector<std::pair<std::string, std::string>>{{"msg", kNoPullForCommit},
                                                                  {"commit", kHead}}));
    }
    EXPECT_EQ(service.Requests(), requests);
    EXPECT_EQ(service.github.comments().size(), test.commented ? 1u : 0u);
    if (!test.numbers.empty()) {
      EXPECT_EQ(LogAttributes(LogRecords(outcome.out, kSeveralPulls).at(0)),
                (std::vector<std::pair<std::string, std::string>>{
                    {"msg", kSeveralPulls}, {"commit", kHead}, {"numbers", test.numbers}}));
    }
  }
}

TEST(CommitTest, AnAddressIsUsedWheneverItIsSet) {
  Service service(WithPulls({OpenPull(42, kOlder)}));
  const Outcome outcome = RunWithSummary(service.Env({{"TUVO_EVAL_COMMIT", kHead}}), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
  EXPECT_EQ(service.Requests(),
            (std::vector<std::string>{"GET " + kPullTarget, "POST " + kCommentsTarget}));
  // Create mode records no commit.
  EXPECT_EQ(Bodies(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{{1001, kSummary}}));
}

TEST(CommitTest, AnOutdatedRunLeavesTheHeadsCommentAsItIs) {
  struct Case {
    const char* name;
    std::string commit;                     // the run's
    std::optional<std::string> recorded;    // by the comment there; none: no commit line
    bool existing = true;                   // false: no comment yet
    bool head_known = true;                 // whether the pull request's answer has head.sha
    std::string outcome = kCommentUpdated;  // the last log line
  };
  const Case cases[] = {
      {"the head's run replaces an older commit's comment", kHead, kOlder},
      {"an outdated run leaves the head's comment", kOlder, kHead, true, true, kLeftForHead},
      {"an outdated run replaces an older commit's comment", kOlder, kOldest},
      {"an outdated run replaces a comment without a commit", kOlder, std::nullopt},
      {"an outdated run creates the first comment", kOlder, std::nullopt, false, true,
       kCommentCreated},
      {"without a head, the run writes as always", kOlder, kHead, true, false},
  };
  const std::string old_summary = "<p>earlier result</p>\n";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Service service(WithPulls(test.head_known ? std::vector<StoredPull>{OpenPull(42)}
                                              : std::vector<StoredPull>{}));
    if (test.existing) service.github.Add(Comment(Body(test.recorded, old_summary)));
    const Outcome outcome =
        RunWithSummary(service.UpdateEnv({{"TUVO_EVAL_COMMIT", test.commit}}), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, test.outcome}));
    std::vector<std::string> requests = {"GET " + kPullTarget, "GET " + kListTarget};
    std::string left = Body(test.commit, kSummary);
    if (!test.existing) {
      requests.insert(requests.end(), {"POST " + kCommentsTarget, "GET " + kListTarget});
    } else if (test.outcome == kLeftForHead) {
      requests.push_back("POST /graphql");
      left = Body(test.recorded, old_summary);
      EXPECT_EQ(LogAttributes(LogRecords(outcome.out, kLeftForHead).at(0)),
                (std::vector<std::pair<std::string, std::string>>{{"msg", kLeftForHead},
                                                                  {"url", kCommentUrl + "1001"},
                                                                  {"commit", kOlder},
                                                                  {"head", kHead}}));
    } else {
      requests.insert(requests.end(),
                      {"POST /graphql", "PATCH /repos/octo-org/evals/issues/comments/1001"});
    }
    EXPECT_EQ(service.Requests(), requests);
    EXPECT_EQ(Bodies(service.github),
              (std::vector<std::pair<std::int64_t, std::string>>{{1001, left}}));
  }
}

TEST(CommitTest, TheCommitLineCountsTowardsTheLimit) {
  Service service(WithPulls({OpenPull(42)}));
  const Outcome outcome = RunWithSummary(
      BranchEnv(service, kHead,
                {{"TUVO_EVAL_COMMENT_MODE", "update"}, {"TUVO_EVAL_COMMENT_LIMIT", "1024"}}),
      std::string(5000, 'x'));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  const std::vector<StoredComment> comments = service.github.comments();
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_TRUE(comments[0].body.starts_with(Body(kHead, "xxx"))) << comments[0].body;
  // One line of ASCII is cut at the limit exactly.
  EXPECT_EQ(comments[0].body.size(), 1024u);
}

TEST(CommitTest, TheLookupFailsAsAnyRequestAndIsTriedAgain) {
  {
    SCOPED_TRACE("no retries");
    Service service(WithPulls({OpenPull(42)}));
    service.github.Fail(Failing("GET", "/commits/", 404,
                                R"({"message":"Not Found","documentation_url":"https://x"})"));
    const Outcome outcome = RunWithSummary(BranchEnv(service, kHead), kSummary);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, Fatal("GET " + service.Url(LookupPath(kHead)) + ": 404 Not Found []"));
    EXPECT_EQ(service.Requests(), std::vector<std::string>{"GET " + LookupTarget(kHead)});
  }
  {
    SCOPED_TRACE("one retry");
    Service service(WithPulls({OpenPull(42)}));
    service.github.Fail(Failing("GET", "/commits/", 502, "<html>Bad Gateway</html>"));
    const Outcome outcome =
        RunWithSummary(BranchEnv(service, kHead, {{"TUVO_EVAL_RETRIES", "1"}}), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kRetrying}));
    EXPECT_EQ(LogValue(outcome.out, kRetrying, "url"), service.Url(LookupPath(kHead)));
    EXPECT_EQ(service.Requests(),
              (std::vector<std::string>{"GET " + LookupTarget(kHead), "GET " + LookupTarget(kHead),
                                        "POST " + kCommentsTarget}));
  }
}

TEST(CommitTest, ADryRunNamesTheLookupAndSendsNothing) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update mode" : "create mode");
    Service service(WithPulls({OpenPull(42)}));
    Settings settings = {{"TUVO_EVAL_DRY_RUN", "1"}};
    if (update) settings.emplace_back("TUVO_EVAL_COMMENT_MODE", "update");
    const Outcome outcome = RunWithSummary(BranchEnv(service, kHead, settings), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(service.server.connections(), 0);
    EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kDryRun}));
    EXPECT_EQ(LogValue(outcome.out, kDryRun, "url"), service.Url(LookupPath(kHead)));
    EXPECT_EQ(LogValue(outcome.out, kDryRun, "body"), update ? Body(kHead, kSummary) : kSummary);
  }
}

TEST(CommitTest, AnOutdatedRunThatRacedTheHeadsRunLeavesTheHeadsComment) {
  // The outdated run's first look at the comments finds none, and is answered
  // only once the head's run has created its comment: the outdated run then
  // creates one too, and finds the head's older one when it looks again, after
  // its POST's answer or, when that answer is lost, in the step tried again.
  for (const bool lost_answer : {false, true}) {
    SCOPED_TRACE(lost_answer ? "the POST's answer lost" : "the POST answered");
    Service service(WithPulls({OpenPull(42)}));
    std::promise<void> listed;
    std::promise<void> head_done;
    std::shared_future<void> release = head_done.get_future().share();
    test::Fault held;
    held.method = "GET";
    held.path_part = kListTarget;
    held.make_reply = [&listed, release] {
      listed.set_value();
      release.wait();
      return test::Reply::With(200, "[]");
    };
    service.github.Fail(held);
    Settings settings = {{"TUVO_EVAL_COMMIT", kOlder}};
    if (lost_answer) settings.emplace_back("TUVO_EVAL_RETRIES", "1");
    Outcome outdated_run;
    std::thread outdated(
        [&] { outdated_run = RunWithSummary(service.UpdateEnv(settings), "<p>older</p>\n"); });
    if (listed.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      head_done.set_value();
      outdated.join();
      FAIL() << "the outdated run never listed the comments: " << outdated_run.err;
    }
    const Outcome head_run =
        RunWithSummary(service.UpdateEnv({{"TUVO_EVAL_COMMIT", kHead}}), "<p>head</p>\n");
    if (lost_answer) service.github.Fail(StoredThenClosed());
    head_done.set_value();
    outdated.join();

    EXPECT_EQ(head_run.exit_code, 0);
    EXPECT_EQ(head_run.err, "");
    EXPECT_EQ(LogMessages(head_run.out), (std::vector<std::string>{kExecuting, kCommentCreated}));
    EXPECT_EQ(outdated_run.exit_code, 0);
    EXPECT_EQ(outdated_run.err, "");
    std::vector<std::string> messages = {kExecuting, kLeftForHead};
    if (lost_answer) messages.insert(messages.begin() + 1, kRetrying);
    EXPECT_EQ(LogMessages(outdated_run.out), messages);
    EXPECT_EQ(LogValue(outdated_run.out, kLeftForHead, "url"), kCommentUrl + "1001");
    // The outdated run's own comment is gone, the head's untouched.
    EXPECT_EQ(
        Bodies(service.github),
        (std::vector<std::pair<std::int64_t, std::string>>{{1001, Body(kHead, "<p>head</p>\n")}}));
    const std::vector<std::string> requests = service.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST " + kCommentsTarget), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(),
                         "DELETE /repos/octo-org/evals/issues/comments/1002"),
              1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(),
                         "PATCH /repos/octo-org/evals/issues/comments/1001"),
              0);
  }
}

}  // namespace
}  // namespace tuvo::e2e
