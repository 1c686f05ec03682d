// The pull request learned from the CI's own variables (TUVO_EVAL_CI), end to
// end against the comment store served over HTTPS on loopback: for each CI, as
// its documentation shows its variables, which pull request is commented and
// which commit the comment records; the explicit variables winning; the forms
// refused before the evaluation runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"

namespace tuvo::e2e {
namespace {

using test::FakeGithubOptions;
using test::kCommentCreated;
using test::kDryRun;
using test::kExecuting;
using test::kFromCi;
using test::kNoDetails;
using test::StoredPull;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Given to the program as the evaluation's summary and expected again at the end of the comment,
// so Body appends this same constant, trailing newline included.
const std::string kSummary = "<h2>Eval results</h2>\n<p>score 0.93</p>\n";
// The pull request's head; the merge commit a CI builds for it; the default branch's head.
const std::string kHead = "9fceb02d0ae598e95dc970b74767f19372d61af8";
// Put into variables such as GITHUB_SHA or TRAVIS_COMMIT as the wrong answer: no case expects it
// in a comment or a request, so a program that picks it fails the body check in ExpectComment.
const std::string kMerge = "e83c5163316f89bfbde7d9ab23ca2e25604af290";
// A second wrong answer, different from kMerge, so that a failed comparison shows which of the two
// commits was taken by mistake.
const std::string kDefault = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
// Stands for the payload file's path in a variable's value.
const std::string kPayloadPath = "@payload";

// The update-mode body of the default key recording commit (none: no commit line).
std::string Body(const std::optional<std::string>& commit) {
  // The inner parentheses are needed because + binds tighter than ?:. With a commit the body is
  // the marker line, the commit line and the summary; with none the summary follows the marker
  // line directly.
  return kMarker + "\n" + (commit ? "<!-- tuvo-eval:commit=" + *commit + " -->\n" : "") + kSummary;
}

// The first request expected when the pull request's number is known: 42 gives
// /repos/octo-org/evals/pulls/42.
std::string PullTarget(std::int64_t number) {
  return "/repos/octo-org/evals/pulls/" + std::to_string(number);
}

// The first request expected when only a commit is known: the store is asked which pull requests
// contain it. The query string is part of the comparison.
std::string LookupTarget(const std::string& commit) {
  return "/repos/octo-org/evals/commits/" + commit + "/pulls?per_page=100";
}

// The environment of a build on a CI: the token and the server, update mode,
// TUVO_EVAL_CI=auto, no DRAVIK_ variable, then vars (which may set those too),
// a value kPayloadPath standing for payload_path.
std::vector<std::string> CiEnv(const Service& service, const Settings& vars,
                               const std::string& payload_path = "") {
  // The base that the later steps change. TUVO_EVAL_CI=auto set here can still be replaced by an
  // entry in vars, as the tests that name a CI do.
  std::vector<std::string> env =
      service.Env({{"TUVO_EVAL_COMMENT_MODE", "update"}, {"TUVO_EVAL_CI", "auto"}});
  // The explicit variables win over the CI's, so one left in the environment would hide what a
  // test wants to see read. They are removed before vars is applied, because a case may set them
  // itself; the other order would drop the case's own values.
  for (const char* name :
       {"DRAVIK_PROJECT_USERNAME", "DRAVIK_PROJECT_REPONAME", "DRAVIK_PULL_REQUEST"}) {
    env = With(env, name, std::nullopt);
  }
  // Entries are applied in order. Several tests append a second entry for a name already in vars
  // and count on the later one winning, so the order of vars carries meaning.
  for (const auto& [name, value] : vars) {
    // The placeholder is recognised only as the whole value. When no payload path is given, a
    // variable holding it is set to an empty string, which is what the push cases built by Actions
    // get.
    env = With(env, name, value == kPayloadPath ? payload_path : value);
  }
  return env;
}

// The attributes of the line of what the CI supplied: ci, then each of
// owner, repo, pull_request and commit it supplied.
Attributes FromCi(const std::string& ci, std::optional<std::int64_t> number,
                  std::optional<std::string> commit, bool repository = true) {
  // The result is compared with the logged attributes as a whole vector, so the order of the pairs
  // counts as well as their values.
  Attributes attributes = {{"msg", kFromCi}, {"ci", ci}};
  if (repository) {
    attributes.emplace_back("owner", "octo-org");
    attributes.emplace_back("repo", "evals");
  }
  // The number is turned into text because Attributes holds pairs of strings. A number that is
  // absent adds no pair at all, so an attribute logged with an empty value would not match.
  if (number) attributes.emplace_back("pull_request", std::to_string(*number));
  if (commit) attributes.emplace_back("commit", *commit);
  return attributes;
}

// A build on a CI and what it must lead to.
struct CiCase {
  // Only a pointer is kept, so the text must outlive the case. Literals do; a name built at run
  // time needs a string that lives until ExpectComment returns.
  const char* name;
  // Laid over the base environment by CiEnv, where a later entry for a name replaces an earlier
  // one.
  Settings vars;
  std::string payload;                // when not empty, the file GITHUB_EVENT_PATH names
  // Also decides which number the store's pull request gets: 57 makes ExpectComment store pull
  // request 57, and none makes it store 42.
  std::optional<std::int64_t> asked;  // the pull request read by number; none: by the commit
  // With none, the body must carry no commit line, even if the CI's variables hold a merge commit.
  std::optional<std::string> commit;  // the commit the comment records
  Attributes from_ci;                 // the line of what the CI supplied; empty: none
};

// Runs c against a store whose pull request 42 (or c.asked) has kHead as head,
// and checks the pull request read, the comment's body and the log lines.
void ExpectComment(const CiCase& c) {
  // The cases run in loops through this one function, so the name added to each failure message is
  // what tells them apart.
  SCOPED_TRACE(c.name);
  // When the program must find the pull request by commit, the store still needs one to be found,
  // so it gets number 42 with kHead as its head.
  const std::int64_t number = c.asked.value_or(42);
  FakeGithubOptions options;
  options.number = number;
  StoredPull pull;
  pull.number = number;
  pull.head_sha = kHead;
  options.pulls = {pull};
  // A new service for each case keeps the requests and comments of one case out of the checks of
  // the next.
  Service service(options);
  const test::TempDir dir;
  // Without a payload no file is written and the path stays empty. The directory is a local of
  // this function, so it is still there while the program runs.
  const std::string payload_path = c.payload.empty() ? "" : dir.WriteFile("event.json", c.payload);
  const Outcome outcome = RunWithSummary(CiEnv(service, c.vars, payload_path), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  // The whole list of messages is compared, so an extra line, a missing one or a changed order
  // fails. The CI line is expected between the start of the evaluation and the created comment,
  // and only if the case names one.
  std::vector<std::string> messages = {kExecuting};
  if (!c.from_ci.empty()) messages.push_back(kFromCi);
  messages.push_back(kCommentCreated);
  EXPECT_EQ(LogMessages(outcome.out), messages);
  // The comparison of messages above does not stop the test, so this point is reached even if the
  // CI line is missing. Using at then raises an exception instead of reading past the end.
  if (!c.from_ci.empty()) {
    EXPECT_EQ(LogAttributes(LogRecords(outcome.out, kFromCi).at(0)), c.from_ci);
  }
  const std::vector<std::string> requests = service.Requests();
  // A fatal check, because the next line reads the first element.
  ASSERT_FALSE(requests.empty());
  // Only the first request is checked, as it shows how the pull request was found: by its number
  // when one is asked for, otherwise through the lookup of kHead.
  EXPECT_EQ(requests[0], "GET " + (c.asked ? PullTarget(*c.asked) : LookupTarget(kHead)));
  // Equality with a list of one element also means that exactly one comment exists; a second
  // comment, or a body with a different commit line, fails.
  EXPECT_EQ(Bodies(service.github),
            (std::vector<std::pair<std::int64_t, std::string>>{{1001, Body(c.commit)}}));
}

// A pull_request payload as GitHub Actions writes it, in part: the top-level
// number and the deeper ones are not the pull request's.
std::string PullRequestPayload(std::int64_t number, const std::string& head) {
  // The payload carries several traps for a careless reader: the base and merge commits beside the
  // head's, the head repository someone/evals beside octo-org/evals, and a body whose text
  // contains "number": 7. In a raw string the backslashes reach the JSON unchanged, so those inner
  // quotes stay part of the body's text.
  return R"({"action":"synchronize","number":)" + std::to_string(number) +
         R"(,"pull_request":{"url":"https://api.github.com/repos/octo-org/evals/pulls/)" +
         std::to_string(number) + R"(","head":{"ref":"feature","sha":")" + head +
         R"(","repo":{"id":9,"full_name":"someone/evals"}},"base":{"sha":")" + kDefault +
         R"("},"merge_commit_sha":")" + kMerge + R"(","number":)" + std::to_string(number) +
         R"(,"body":"Fixes {\"number\": 7}"},"repository":{"full_name":"octo-org/evals"}})";
}

// Uses kPayloadPath, which is defined earlier in the file: such constants are initialised from top
// to bottom, so this one must stay below it. The real path is filled in later by CiEnv.
const Settings kActions = {{"GITHUB_ACTIONS", "true"},
                           {"CI", "true"},
                           {"GITHUB_REPOSITORY", "octo-org/evals"},
                           {"GITHUB_REPOSITORY_OWNER", "octo-org"},
                           {"GITHUB_EVENT_PATH", kPayloadPath}};

// Works on a copy, so the shared kActions stays as it is for the next case. Callers may append to
// the result, even for a name it already holds.
Settings Actions(const std::string& event, const std::string& sha) {
  Settings vars = kActions;
  vars.emplace_back("GITHUB_EVENT_NAME", event);
  vars.emplace_back("GITHUB_SHA", sha);
  return vars;
}

// For the events of a pull request, GITHUB_SHA is given a commit that must not be recorded, so the
// expected number and head can come only from the payload. The push and workflow_dispatch cases
// have no payload, and there GITHUB_SHA is the commit expected.
TEST(CiDetailsTest, GithubActionsTakesThePullRequestOfEachEventFromItsPayload) {
  // This payload has the issue's number but no head commit. The expected comment therefore has no
  // commit line, although GITHUB_SHA is set to kDefault.
  const std::string on_pull = R"({"action":"created","issue":{"number":42,"pull_request":)"
                              R"({"url":"https://api.github.com/repos/octo-org/evals/pulls/42"}},)"
                              R"("comment":{"id":5,"body":"/eval"}})";
  // Number 61 is listed before 57, so a program that takes the first entry gives 61 and fails; the
  // expected answer is the lowest, 57.
  const std::string runs = R"({"workflow_run":{"head_sha":")" + kHead +
                           R"(","pull_requests":[{"number":61,"head":{"sha":")" + kHead +
                           R"("}},{"number":57,"head":{"sha":")" + kHead + R"("}}]}})";
  // The list of pull requests is empty, so only head_sha is left to go by, and the first request
  // must be the lookup by that commit.
  const std::string fork_run =
      R"({"workflow_run":{"pull_requests":[],"head_sha":")" + kHead + R"("}})";
  const std::string gh = "github-actions";
  const CiCase cases[] = {
      {"pull_request: the head, never the merge commit GITHUB_SHA", Actions("pull_request", kMerge),
       PullRequestPayload(42, kHead), 42, kHead, FromCi(gh, 42, kHead)},
      {"pull_request_target: never the default branch's GITHUB_SHA",
       Actions("pull_request_target", kDefault), PullRequestPayload(42, kHead), 42, kHead,
       FromCi(gh, 42, kHead)},
      {"pull_request_review", Actions("pull_request_review", kMerge), PullRequestPayload(42, kHead),
       42, kHead, FromCi(gh, 42, kHead)},
      {"pull_request_review_comment", Actions("pull_request_review_comment", kMerge),
       PullRequestPayload(42, kHead), 42, kHead, FromCi(gh, 42, kHead)},
      {"issue_comment on a pull request: its number, no commit", Actions("issue_comment", kDefault),
       on_pull, 42, std::nullopt, FromCi(gh, 42, std::nullopt)},
      {"workflow_run: the lowest number and the run's head", Actions("workflow_run", kDefault),
       runs, 57, kHead, FromCi(gh, 57, kHead)},
      {"workflow_run of a fork: no number, found by the run's head",
       Actions("workflow_run", kDefault), fork_run, std::nullopt, kHead,
       FromCi(gh, std::nullopt, kHead)},
      {"push: GITHUB_SHA is the branch's head", Actions("push", kHead), "", std::nullopt, kHead,
       FromCi(gh, std::nullopt, kHead)},
      {"workflow_dispatch", Actions("workflow_dispatch", kHead), "", std::nullopt, kHead,
       FromCi(gh, std::nullopt, kHead)},
  };
  for (const CiCase& c : cases) ExpectComment(c);
}

// Most cases put wrong values beside the right ones, such as a merge commit, a fork's slug or an
// internal id: azure-pipelines has 987654321 next to 42. Where the variables offer only a merge
// commit, the expected commit is none rather than that one, and the pull request is still found by
// its number.
TEST(CiDetailsTest, EachCiGivesItsPullRequestAndOnlyAHeadCommit) {
  // The fields follow the order of CiCase: name, variables, payload, number asked for, commit
  // recorded and CI line. The payload is empty throughout, since only the GitHub Actions cases use
  // one. FromCi expects octo-org/evals in each case, so a repository taken from the wrong variable
  // shows up in the log check.
  const CiCase cases[] = {
      {"gitlab: an external pull request pipeline",
       {{"GITLAB_CI", "true"},
        {"CI", "true"},
        {"CI_PIPELINE_SOURCE", "external_pull_request_event"},
        {"CI_PROJECT_NAMESPACE", "mirrors"},
        {"CI_PROJECT_NAME", "evals-mirror"},
        {"CI_COMMIT_SHA", kMerge},
        {"CI_EXTERNAL_PULL_REQUEST_TARGET_REPOSITORY", "octo-org/evals"},
        {"CI_EXTERNAL_PULL_REQUEST_IID", "42"},
        {"CI_EXTERNAL_PULL_REQUEST_SOURCE_BRANCH_SHA", kHead}},
       "",
       42,
       kHead,
       FromCi("gitlab", 42, kHead)},
      {"buildkite: a pull request",
       {{"BUILDKITE", "true"},
        {"CI", "true"},
        {"BUILDKITE_REPO", "git@github.com:octo-org/evals.git"},
        {"BUILDKITE_PULL_REQUEST", "42"},
        {"BUILDKITE_PULL_REQUEST_REPO", "git://github.com/someone/evals.git"},
        {"BUILDKITE_COMMIT", kHead}},
       "",
       42,
       kHead,
       FromCi("buildkite", 42, kHead)},
      {"buildkite: a branch build, \"false\"",
       {{"BUILDKITE", "true"},
        {"BUILDKITE_REPO", "https://github.com/octo-org/evals.git"},
        {"BUILDKITE_PULL_REQUEST", "false"},
        {"BUILDKITE_COMMIT", kHead}},
       "",
       std::nullopt,
       kHead,
       FromCi("buildkite", std::nullopt, kHead)},
      {"buildkite: the commit HEAD is no commit",
       {{"BUILDKITE", "true"},
        {"BUILDKITE_REPO", "ssh://git@github.com/octo-org/evals.git"},
        {"BUILDKITE_PULL_REQUEST", "42"},
        {"BUILDKITE_COMMIT", "HEAD"}},
       "",
       42,
       std::nullopt,
       FromCi("buildkite", 42, std::nullopt)},
      {"jenkins: a multibranch pull request, never GIT_COMMIT",
       {{"JENKINS_URL", "https://jenkins.example/"},
        {"BUILD_ID", "17"},
        {"BRANCH_NAME", "PR-42"},
        {"CHANGE_ID", "42"},
        {"CHANGE_URL", "https://github.com/octo-org/evals/pull/42"},
        {"GIT_COMMIT", kMerge}},
       "",
       42,
       std::nullopt,
       FromCi("jenkins", 42, std::nullopt)},
      {"jenkins: the pull request builder plugin",
       {{"JENKINS_URL", "https://jenkins.example/"},
        {"ghprbGhRepository", "octo-org/evals"},
        {"ghprbPullId", "42"},
        {"ghprbActualCommit", kHead},
        {"sha1", "origin/pr/42/merge"},
        {"GIT_COMMIT", kMerge}},
       "",
       42,
       kHead,
       FromCi("jenkins", 42, kHead)},
      {"travis: a pull request, never the merge TRAVIS_COMMIT",
       {{"TRAVIS", "true"},
        {"CI", "true"},
        {"HAS_JOSH_K_SEAL_OF_APPROVAL", "true"},
        {"TRAVIS_REPO_SLUG", "octo-org/evals"},
        {"TRAVIS_PULL_REQUEST_SLUG", "someone/evals"},
        {"TRAVIS_PULL_REQUEST", "42"},
        {"TRAVIS_PULL_REQUEST_SHA", kHead},
        {"TRAVIS_COMMIT", kMerge}},
       "",
       42,
       kHead,
       FromCi("travis", 42, kHead)},
      {"travis: a push build",
       {{"TRAVIS", "true"},
        {"TRAVIS_REPO_SLUG", "octo-org/evals"},
        {"TRAVIS_PULL_REQUEST", "false"},
        {"TRAVIS_PULL_REQUEST_SHA", ""},
        {"TRAVIS_COMMIT", kHead}},
       "",
       std::nullopt,
       kHead,
       FromCi("travis", std::nullopt, kHead)},
      {"woodpecker, its plugin step's DRONE_ variables aside",
       {{"CI", "woodpecker"},
        {"CI_SYSTEM_NAME", "woodpecker"},
        {"CI_REPO_OWNER", "octo-org"},
        {"CI_REPO_NAME", "evals"},
        {"CI_COMMIT_PULL_REQUEST", "42"},
        {"CI_COMMIT_SHA", kHead},
        {"DRONE", "true"},
        {"DRONE_REPO_OWNER", "someone"},
        {"DRONE_REPO_NAME", "other"},
        {"DRONE_PULL_REQUEST", "0"},
        {"DRONE_COMMIT_SHA", kMerge}},
       "",
       42,
       kHead,
       FromCi("woodpecker", 42, kHead)},
      {"drone: a push build, DRONE_PULL_REQUEST empty",
       {{"DRONE", "true"},
        {"CI", "true"},
        {"DRONE_REPO", "octo-org/evals"},
        {"DRONE_REPO_OWNER", "octo-org"},
        {"DRONE_REPO_NAME", "evals"},
        {"DRONE_BUILD_EVENT", "push"},
        {"DRONE_PULL_REQUEST", ""},
        {"DRONE_COMMIT_SHA", kHead}},
       "",
       std::nullopt,
       kHead,
       FromCi("drone", std::nullopt, kHead)},
      {"azure-pipelines: the number, not the pull request's id",
       {{"TF_BUILD", "True"},
        {"BUILD_REPOSITORY_PROVIDER", "GitHub"},
        {"BUILD_REPOSITORY_NAME", "octo-org/evals"},
        {"BUILD_REASON", "PullRequest"},
        {"BUILD_SOURCEBRANCH", "refs/pull/42/merge"},
        {"BUILD_SOURCEVERSION", kMerge},
        {"SYSTEM_PULLREQUEST_PULLREQUESTID", "987654321"},
        {"SYSTEM_PULLREQUEST_PULLREQUESTNUMBER", "42"},
        {"SYSTEM_PULLREQUEST_SOURCECOMMITID", kHead}},
       "",
       42,
       kHead,
       FromCi("azure-pipelines", 42, kHead)},
      {"appveyor: the repository, not the project's slug",
       {{"APPVEYOR", "true"},
        {"CI", "true"},
        {"APPVEYOR_PROJECT_SLUG", "evals-x7k2"},
        {"APPVEYOR_REPO_NAME", "octo-org/evals"},
        {"APPVEYOR_PULL_REQUEST_NUMBER", "42"},
        {"APPVEYOR_PULL_REQUEST_HEAD_COMMIT", kHead},
        {"APPVEYOR_REPO_COMMIT", kMerge}},
       "",
       42,
       kHead,
       FromCi("appveyor", 42, kHead)},
      {"semaphore: a pull request",
       {{"SEMAPHORE", "true"},
        {"CI", "true"},
        {"SEMAPHORE_GIT_REPO_SLUG", "octo-org/evals"},
        {"SEMAPHORE_GIT_REF_TYPE", "pull-request"},
        {"SEMAPHORE_GIT_PR_SLUG", "someone/evals"},
        {"SEMAPHORE_GIT_PR_NUMBER", "42"},
        {"SEMAPHORE_GIT_PR_SHA", kHead},
        {"SEMAPHORE_GIT_SHA", kMerge}},
       "",
       42,
       kHead,
       FromCi("semaphore", 42, kHead)},
      {"codebuild: a pull request's webhook, no commit",
       {{"CODEBUILD_BUILD_ID", "evals:0d4e5f"},
        {"CODEBUILD_SOURCE_REPO_URL", "https://github.com/octo-org/evals.git"},
        {"CODEBUILD_WEBHOOK_TRIGGER", "pr/42"},
        {"CODEBUILD_SOURCE_VERSION", "pr/42"},
        {"CODEBUILD_RESOLVED_SOURCE_VERSION", kMerge}},
       "",
       42,
       std::nullopt,
       FromCi("codebuild", 42, std::nullopt)},
      {"codebuild: a later event of the pull request, by the source version",
       {{"CODEBUILD_BUILD_ID", "evals:0d4e5f"},
        {"CODEBUILD_SOURCE_REPO_URL", "https://github.com/octo-org/evals.git"},
        {"CODEBUILD_WEBHOOK_TRIGGER", "branch/feature"},
        {"CODEBUILD_SOURCE_VERSION", "pr/42"},
        {"CODEBUILD_RESOLVED_SOURCE_VERSION", kMerge}},
       "",
       42,
       std::nullopt,
       FromCi("codebuild", 42, std::nullopt)},
      {"codebuild: a branch build",
       {{"CODEBUILD_BUILD_ID", "evals:0d4e5f"},
        {"CODEBUILD_SOURCE_REPO_URL", "https://github.com/octo-org/evals.git"},
        {"CODEBUILD_WEBHOOK_TRIGGER", "branch/feature"},
        {"CODEBUILD_SOURCE_VERSION", kHead},
        {"CODEBUILD_RESOLVED_SOURCE_VERSION", kHead}},
       "",
       std::nullopt,
       kHead,
       FromCi("codebuild", std::nullopt, kHead)},
      {"bitrise: a pull request, no commit",
       {{"BITRISE_IO", "true"},
        {"CI", "true"},
        {"BITRISEIO_GIT_REPOSITORY_OWNER", "octo-org"},
        {"BITRISEIO_GIT_REPOSITORY_SLUG", "evals"},
        {"BITRISE_PULL_REQUEST", "42"},
        {"BITRISE_GIT_COMMIT", kMerge}},
       "",
       42,
       std::nullopt,
       FromCi("bitrise", 42, std::nullopt)},
      {"bitrise: a push build",
       {{"BITRISE_IO", "true"},
        {"BITRISEIO_GIT_REPOSITORY_OWNER", "octo-org"},
        {"BITRISEIO_GIT_REPOSITORY_SLUG", "evals"},
        {"BITRISE_GIT_COMMIT", kHead}},
       "",
       std::nullopt,
       kHead,
       FromCi("bitrise", std::nullopt, kHead)},
      {"codefresh: a pull request, no commit",
       {{"CF_BUILD_ID", "65f0c1"},
        {"CF_BUILD_URL", "https://g.codefresh.io/build/65f0c1"},
        {"CF_REPO_OWNER", "octo-org"},
        {"CF_REPO_NAME", "evals"},
        {"CF_PULL_REQUEST_ID", "1234567"},
        {"CF_PULL_REQUEST_NUMBER", "42"},
        {"CF_REVISION", kMerge}},
       "",
       42,
       std::nullopt,
       FromCi("codefresh", 42, std::nullopt)},
      {"cirrus: a pull request",
       {{"CIRRUS_CI", "true"},
        {"CI", "true"},
        {"CIRRUS_REPO_OWNER", "octo-org"},
        {"CIRRUS_REPO_NAME", "evals"},
        {"CIRRUS_REPO_FULL_NAME", "octo-org/evals"},
        {"CIRRUS_PR", "42"},
        {"CIRRUS_BASE_SHA", kDefault},
        {"CIRRUS_CHANGE_IN_REPO", kHead}},
       "",
       42,
       kHead,
       FromCi("cirrus", 42, kHead)},
  };
  for (const CiCase& c : cases) ExpectComment(c);
}

// Four ways to say that a build has no pull request must give the same result: no error, no number
// in the CI line, and a lookup by kHead that finds pull request 42.
TEST(CiDetailsTest, EveryValueOfNoPullRequestLeadsToTheCommitsLookup) {
  // The last element is an optional without a value, which stands for a variable that is not set;
  // it is a different case from the one holding an empty string.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("false"), std::optional<std::string>(""),
        std::optional<std::string>("0"), std::optional<std::string>()}) {
    Settings vars = {{"CIRRUS_CI", "true"},
                     {"CIRRUS_REPO_OWNER", "octo-org"},
                     {"CIRRUS_REPO_NAME", "evals"},
                     {"CIRRUS_CHANGE_IN_REPO", kHead}};
    // For the optional without a value no entry is added, so vars does not mention CIRRUS_PR at
    // all.
    if (value) vars.emplace_back("CIRRUS_PR", *value);
    // Kept in a named string because the case stores only the pointer from c_str, which must stay
    // valid during the call below. The value false gives the name CIRRUS_PR "false".
    const std::string name = "CIRRUS_PR " + (value ? "\"" + *value + "\"" : "unset");
    ExpectComment(
        {name.c_str(), vars, "", std::nullopt, kHead, FromCi("cirrus", std::nullopt, kHead)});
  }
}

TEST(CiDetailsTest, TheExplicitVariablesWinAndANamedCiIsReadWithoutItsMarker) {
  // The base has the wrong number 57 and the wrong commit kMerge, while the cases built from it
  // expect 42 and kHead. A case passes only if its own additions take effect over these.
  const Settings travis = {{"TRAVIS_REPO_SLUG", "octo-org/evals"},
                           {"TRAVIS_PULL_REQUEST", "57"},
                           {"TRAVIS_PULL_REQUEST_SHA", kMerge},
                           {"TRAVIS_COMMIT", kMerge}};
  // The appended entries replace the base's 57 and kMerge, and TUVO_EVAL_CI=travis replaces the
  // auto set by CiEnv. TRAVIS itself is left out, so the CI can be known only by the name given.
  Settings named = travis;
  named.emplace_back("TUVO_EVAL_CI", "travis");
  named.emplace_back("TRAVIS_PULL_REQUEST", "42");
  named.emplace_back("TRAVIS_PULL_REQUEST_SHA", kHead);
  // The pull request's address and the commit are explicit, but the repository variables are not.
  // The expected CI line therefore still has owner and repo from the Travis slug, and neither a
  // number nor a commit.
  Settings explicit_all = travis;
  explicit_all.emplace_back("TRAVIS", "true");
  explicit_all.emplace_back("DRAVIK_PULL_REQUEST", "https://github.com/octo-org/evals/pull/42");
  explicit_all.emplace_back("TUVO_EVAL_COMMIT", kHead);
  // The CI's slug now names someone/other while the explicit pair names octo-org/evals. With
  // number, commit and repository all explicit, the CI supplies nothing, so no CI line is
  // expected.
  Settings explicit_repository = explicit_all;
  explicit_repository.emplace_back("TRAVIS_REPO_SLUG", "someone/other");
  explicit_repository.emplace_back("DRAVIK_PROJECT_USERNAME", "octo-org");
  explicit_repository.emplace_back("DRAVIK_PROJECT_REPONAME", "evals");
  // A badly formed value of the CI is not read where an explicit variable wins.
  Settings explicit_over_bad = explicit_repository;
  // Read on their own, values like these end the run with exit code 1, as the test of refused
  // values shows. Here ExpectComment demands exit code 0 and an empty error output, so they must
  // be passed over.
  explicit_over_bad.emplace_back("TRAVIS_PULL_REQUEST", "pull 57");
  explicit_over_bad.emplace_back("TRAVIS_REPO_SLUG", "not a slug");
  // GitHub Actions' marker comes first, even inside another CI's job.
  Settings actions_inside = Actions("push", kHead);
  // Two markers are now present. Reading Buildkite's variables would give pull request 57 of
  // someone/other; the expected result has no number and finds the pull request through
  // GITHUB_SHA.
  actions_inside.emplace_back("BUILDKITE", "true");
  actions_inside.emplace_back("BUILDKITE_REPO", "git@github.com:someone/other.git");
  actions_inside.emplace_back("BUILDKITE_PULL_REQUEST", "57");
  const CiCase cases[] = {
      {"travis named, TRAVIS unset", named, "", 42, kHead, FromCi("travis", 42, kHead)},
      {"the address and the commit explicit", explicit_all, "", 42, kHead,
       FromCi("travis", std::nullopt, std::nullopt)},
      {"everything explicit: no line", explicit_repository, "", 42, kHead, {}},
      {"everything explicit over bad forms", explicit_over_bad, "", 42, kHead, {}},
      {"github actions' marker before buildkite's", actions_inside, "", std::nullopt, kHead,
       FromCi("github-actions", std::nullopt, kHead)},
  };
  for (const CiCase& c : cases) ExpectComment(c);
}

// Two ways to end with no details, though complete pull request variables are present:
// TUVO_EVAL_CI empty, so that no CI is consulted, and auto with no marker that matches. Both runs
// must still succeed.
TEST(CiDetailsTest, WithoutTuvoEvalCiNoCiVariableIsRead) {
  for (const char* choice : {"", "auto"}) {
    SCOPED_TRACE(choice);
    Service service;
    // The choice replaces the auto that CiEnv sets first. The GitLab values would name pull
    // request 42, but the pipeline source is push, so auto must not take them.
    Settings vars = {
        {"TUVO_EVAL_CI", choice},
        {"GITLAB_CI", "true"},
        {"CI_PIPELINE_SOURCE", "push"},  // GitLab's marker is a pull request's pipeline
        {"CI_EXTERNAL_PULL_REQUEST_TARGET_REPOSITORY", "octo-org/evals"},
        {"CI_EXTERNAL_PULL_REQUEST_IID", "42"}};
    // Only the empty choice gets Travis's marker, to show that even a recognisable CI is ignored
    // then. Under auto the marker would select Travis and the run would comment, so it is left out
    // there.
    if (choice[0] == '\0') vars.emplace_back("TRAVIS", "true");
    vars.emplace_back("TRAVIS_REPO_SLUG", "octo-org/evals");
    vars.emplace_back("TRAVIS_PULL_REQUEST", "42");
    // Without TUVO_EVAL_CI, a CI's variable in a bad form is no error either.
    if (choice[0] == '\0') vars.emplace_back("TRAVIS_PULL_REQUEST", "pull 42");
    const Outcome outcome = RunWithSummary(CiEnv(service, vars), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kNoDetails}));
    // With no pull request known there is nothing to ask the server, so not even a lookup may be
    // sent.
    EXPECT_TRUE(service.Requests().empty());
  }
}

// The CI's values must be read and logged as in a real run, and the address of the comment worked
// out from them, but nothing may reach the server.
TEST(CiDetailsTest, ADryRunShowsWhatTheCiSupplied) {
  Service service;
  Settings vars = {{"BUILDKITE", "true"},
                   {"BUILDKITE_REPO", "git@github.com:octo-org/evals.git"},
                   {"BUILDKITE_PULL_REQUEST", "42"},
                   {"BUILDKITE_COMMIT", kHead},
                   {"TUVO_EVAL_DRY_RUN", "1"}};
  const Outcome outcome = RunWithSummary(CiEnv(service, vars), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kFromCi, kDryRun}));
  EXPECT_EQ(LogAttributes(LogRecords(outcome.out, kFromCi).at(0)), FromCi("buildkite", 42, kHead));
  // The number 42 from BUILDKITE_PULL_REQUEST ends up in the address. GitHub takes comments on a
  // pull request's conversation through the issues path, hence issues rather than pulls.
  EXPECT_EQ(LogValue(outcome.out, kDryRun, "url"),
            service.Url("repos/octo-org/evals/issues/42/comments"));
  // A dry run sends no reading request either: the pull request is not fetched to check that it
  // exists.
  EXPECT_TRUE(service.Requests().empty());
}

// The Buildkite variables would be enough to name a pull request, yet the run must end with the
// message about the token and without a CI line before it.
TEST(CiDetailsTest, WithoutATokenNothingOfTheCiIsLogged) {
  Service service;
  std::vector<std::string> env = CiEnv(service, {{"BUILDKITE", "true"},
                                                 {"BUILDKITE_REPO", "git@github.com:o/evals.git"},
                                                 {"BUILDKITE_PULL_REQUEST", "42"}});
  // The token is part of the environment CiEnv returns, so it is removed afterwards, as the last
  // change.
  const Outcome outcome = RunWithSummary(With(env, "GITHUB_TOKEN", std::nullopt), kSummary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, test::kNoToken}));
}

// What a run with vars must fail with before the evaluation runs.
struct RefusedCase {
  const char* name;
  // Apart from the cases on TUVO_EVAL_CI itself, these include the CI's marker, because under auto
  // a value is read only once its CI is recognised.
  Settings vars;
  // The message without the program's own prefix; Fatal turns it into the complete error output
  // that is compared.
  std::string error;
  std::string payload = "";
};

// An empty standard output is the proof that the run stopped early: a run that gets as far as the
// evaluation logs kExecuting there.
TEST(CiDetailsTest, AValueNotOfItsFormFailsTheRunBeforeTheEvaluation) {
  // The neighbouring literals join into one string. It is compared with the message exactly, so a
  // CI added to the program, or a change in the order of its list, has to be repeated here.
  const std::string names =
      R"("github-actions", "gitlab", "buildkite", "jenkins", "travis", "woodpecker", "drone", )"
      R"("azure-pipelines", "appveyor", "semaphore", "codebuild", "bitrise", "codefresh", )"
      R"("cirrus")";
  const std::string token(kGithubToken);
  // The repository is well formed, so in the cases built on this the pull request number is the
  // only thing to refuse.
  const Settings buildkite = {{"BUILDKITE", "true"},
                              {"BUILDKITE_REPO", "git@github.com:octo-org/evals.git"}};
  // Takes vars by value and returns the changed copy, so buildkite can serve as the start of
  // several cases without collecting their entries.
  const auto with = [](Settings vars, const std::string& name, const std::string& value) {
    vars.emplace_back(name, value);
    return vars;
  };
  const std::string clone_rule =
      "a clone address (https://HOST/OWNER/NAME.git, ssh://git@HOST/OWNER/NAME.git or "
      "git@HOST:OWNER/NAME.git)";
  // The cases sit close to the edge of each rule: 2147483648 is one above the largest number
  // accepted, Travis differs from a known name only in its capital, and o/group/evals has one path
  // part too many. The clone address is given with a token in it, and the expected message shows
  // the address without that part.
  const RefusedCase cases[] = {
      {"an unknown CI",
       {{"TUVO_EVAL_CI", "github"}},
       R"(TUVO_EVAL_CI must be "auto" or one of )" + names + R"(, not "github")"},
      {"a name in another case",
       {{"TUVO_EVAL_CI", "Travis"}},
       R"(TUVO_EVAL_CI must be "auto" or one of )" + names + R"(, not "Travis")"},
      {"a number with a letter", with(buildkite, "BUILDKITE_PULL_REQUEST", "12a"),
       R"(BUILDKITE_PULL_REQUEST must be a pull-request number or "false", not "12a")"},
      {"\"true\" for a number", with(buildkite, "BUILDKITE_PULL_REQUEST", "true"),
       R"(BUILDKITE_PULL_REQUEST must be a pull-request number or "false", not "true")"},
      {"a number beyond 2147483647", with(buildkite, "BUILDKITE_PULL_REQUEST", "2147483648"),
       R"(BUILDKITE_PULL_REQUEST must be a pull-request number or "false", not "2147483648")"},
      {"a negative number", with(buildkite, "BUILDKITE_PULL_REQUEST", "-1"),
       R"(BUILDKITE_PULL_REQUEST must be a pull-request number or "false", not "-1")"},
      {"a clone address with a group, its token not shown",
       {{"BUILDKITE", "true"},
        {"BUILDKITE_REPO", "https://x-access-token:" + token + "@github.com/o/group/evals.git"}},
       "BUILDKITE_REPO must be " + clone_rule + R"(, not "https://github.com/o/group/evals.git")"},
      {"a slug without a name",
       {{"TRAVIS", "true"}, {"TRAVIS_REPO_SLUG", "octo-org"}},
       R"(TRAVIS_REPO_SLUG must be a repository as "OWNER/NAME", not "octo-org")"},
      {"an owner with a slash",
       {{"DRONE", "true"}, {"DRONE_REPO_OWNER", "octo/org"}},
       R"(DRONE_REPO_OWNER must be an account name of A-Z, a-z, 0-9, "-" and "_", not "octo/org")"},
      {"a name with a space",
       {{"CIRRUS_CI", "true"}, {"CIRRUS_REPO_NAME", "my evals"}},
       R"(CIRRUS_REPO_NAME must be a repository name of A-Z, a-z, 0-9, ".", "_" and "-", not )"
       R"("my evals")"},
      {"a change address of another form",
       {{"JENKINS_URL", "https://jenkins.example/"},
        {"CHANGE_URL", "https://gitlab.example/octo-org/evals/-/merge_requests/4"}},
       "CHANGE_URL must be a pull request's address (https://HOST/OWNER/NAME/pull/NUMBER), not "
       R"("https://gitlab.example/octo-org/evals/-/merge_requests/4")"},
      {"codebuild's pr/ without a number",
       {{"CODEBUILD_BUILD_ID", "b:1"}, {"CODEBUILD_WEBHOOK_TRIGGER", "pr/main"}},
       R"(CODEBUILD_WEBHOOK_TRIGGER must be "pr/" followed by a pull-request number, or not )"
       R"(begin with "pr/", not "pr/main")"},
      {"a pull request event without GITHUB_EVENT_PATH",
       {{"GITHUB_ACTIONS", "true"}, {"GITHUB_EVENT_NAME", "pull_request"}},
       "reading the event payload GITHUB_EVENT_PATH: not set"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    const Outcome outcome = RunWithSummary(CiEnv(service, c.vars), kSummary);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    // The whole error output is compared, so additional text, such as the token from the clone
    // address, would fail the case.
    EXPECT_EQ(outcome.err, Fatal(c.error));
    EXPECT_TRUE(service.Requests().empty());
  }
}

// Each path leads to a payload that must be refused with a one-line error, before the evaluation
// starts and without a request to the server.
TEST(CiDetailsTest, APayloadThatCannotBeReadFailsTheRunBeforeTheEvaluation) {
  const test::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  // Opening a FIFO for reading normally waits for a writer, and none comes here. The program must
  // notice that this is not a regular file instead of hanging.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir.path() + "/big.json";
  {
    // Sparse: a file one byte over GitHub's limit costs no disk.
    const std::string start = dir.WriteFile("big.json", "{\"pull_request\":{\"number\":42}, ");
    // The size is 25 * 1024 * 1024 + 1 = 26214401 bytes, one more than the 26214400 in the
    // expected message. Growing a file with truncate fills the new part with zero bytes. WriteFile
    // used the same name, so big refers to this file.
    ASSERT_EQ(::truncate(start.c_str(), 25 * 1024 * 1024 + 1), 0);
  }
  // The text stops in the middle of the number, so a lenient reader could take 4 as the pull
  // request. The expected result is a parse error.
  const std::string truncated = dir.WriteFile("truncated.json", "{\"pull_request\":{\"number\":4");
  // 1 << 20 is 1048576, so the file has 2097152 bytes, well under the size limit, and its brackets
  // balance. The refusal must come from the top level being an array, and reading it must not
  // exhaust the stack, as a parser that recurses once per level could.
  const std::string deep =
      dir.WriteFile("deep.json", std::string(1 << 20, '[') + std::string(1 << 20, ']'));
  const std::string prefix = "reading the event payload GITHUB_EVENT_PATH: ";
  struct PayloadCase {
    const char* name;
    std::string path;
    std::string reason;  // the start of the error after prefix
  };
  const PayloadCase cases[] = {
      {"a missing file", dir.path() + "/missing.json", "no such file or directory"},
      {"a FIFO", fifo, "not a regular file"},
      {"a directory", dir.path(), "not a regular file"},
      {"a file beyond 25 MiB", big, "larger than 26214400 bytes"},
      {"truncated JSON", truncated, "parse error"},
      {"deeply nested arrays", deep, "not a JSON object"},
  };
  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    Settings vars = Actions("pull_request", kMerge);
    // The second entry for this name; CiEnv applies it after the placeholder from kActions, so the
    // case's path is the one the program sees.
    vars.emplace_back("GITHUB_EVENT_PATH", c.path);
    const Outcome outcome = RunWithSummary(CiEnv(service, vars), kSummary);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    // Only the start is compared, which leaves room for details after the reason, such as where
    // the parser stopped. The full output is printed on failure.
    EXPECT_TRUE(outcome.err.starts_with("tuvo-eval: error: " + prefix + c.reason)) << outcome.err;
    // Whatever detail follows the reason, the error has to stay on a single line.
    EXPECT_EQ(Lines(outcome.err).size(), 1U);
    EXPECT_TRUE(service.Requests().empty());
  }
}

}  // namespace
}  // namespace tuvo::e2e
