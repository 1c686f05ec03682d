// Reading the pull-request details of the CI systems that build GitHub pull
// requests, through one table of names, markers and readers.
#include "clients/ci_details.h"

#include <algorithm>
#include <utility>

#include "clients/commit_name.h"
#include "clients/event_payload.h"
#include "clients/http/url.h"
#include "clients/refusal.h"
#include "clients/repository_name.h"
#include "util/env.h"
#include "util/parse_int.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

constexpr std::int64_t kMaxPullNumber = 2147483647;
constexpr std::string_view kCodebuildPull = "pr/";
constexpr std::string_view kEventPathVariable = "GITHUB_EVENT_PATH";

bool EnvIs(const char* name, std::string_view value) { return util::Env(name) == value; }

bool EnvIsSet(const char* name) { return !util::Env(name).empty(); }

// Whether the variable is "true" in any case, as Windows-born CIs write "True".
bool EnvIsTrueInAnyCase(const char* name) { return util::ToLowerAscii(util::Env(name)) == "true"; }

// Whether value says a build is of no pull request: empty, "false" or "0".
bool IsNoPullRequest(std::string_view value) {
  return value.empty() || value == "false" || value == "0";
}

// The pull-request number value is, from 1 to 2147483647; none for other text.
std::optional<std::int64_t> PullNumber(std::string_view value) {
  const std::optional<std::int64_t> number = util::ParseInt64(value, util::Sign::kNone);
  if (!number || *number < 1 || *number > kMaxPullNumber) return std::nullopt;
  return number;
}

// Reads one CI's variables into details, each only while it is wanted.
class CiReader {
 public:
  CiReader(const WantedDetails& wanted, CiDetails& details) : wanted_(wanted), details_(details) {}

  // Owner and name from the variable name holding "owner/name".
  util::Status Slug(const char* name) {
    return Repository(name, RepositoryOfSlug, R"(a repository as "OWNER/NAME")");
  }

  // Owner and name from the variable name holding a clone address.
  util::Status CloneAddress(const char* name) {
    return Repository(name, RepositoryOfCloneAddress,
                      "a clone address (https://HOST/OWNER/NAME.git, "
                      "ssh://git@HOST/OWNER/NAME.git or git@HOST:OWNER/NAME.git)");
  }

  // Owner and name from the variable name holding a pull request's web address.
  util::Status PullAddress(const char* name) {
    return Repository(name, RepositoryOfPullAddress,
                      "a pull request's address (https://HOST/OWNER/NAME/pull/NUMBER)");
  }

  // The owner from the variable name holding it alone.
  util::Status Owner(const char* name) {
    if (!wanted_.owner) return util::OkStatus();
    const std::string_view value = util::Env(name);
    if (value.empty()) return util::OkStatus();
    if (!IsOwnerName(value)) {
      return Refusal(name, R"(an account name of A-Z, a-z, 0-9, "-" and "_")", value);
    }
    details_.owner = std::string(value);
    return util::OkStatus();
  }

  // The repository's name from the variable name holding it alone.
  util::Status Name(const char* name) {
    if (!wanted_.repo) return util::OkStatus();
    const std::string_view value = util::Env(name);
    if (value.empty()) return util::OkStatus();
    if (!IsRepositoryName(value)) {
      return Refusal(name, R"(a repository name of A-Z, a-z, 0-9, ".", "_" and "-")", value);
    }
    details_.repo = std::string(value);
    return util::OkStatus();
  }

  // Whether the variable name holds a pull-request number (taken when wanted)
  // rather than a value of no pull request; read only while the number or the
  // commit, which may depend on it, is wanted.
  util::Result<bool> Number(const char* name) {
    if (!wanted_.pull_request && !wanted_.commit) return false;
    const std::string_view value = util::Env(name);
    if (IsNoPullRequest(value)) return false;
    const std::optional<std::int64_t> number = PullNumber(value);
    if (!number) return Refusal(name, R"(a pull-request number or "false")", value);
    TakeNumber(*number);
    return true;
  }

  // Whether the variable name holds "pr/NUMBER" (the number taken when wanted);
  // false for another value, such as "branch/main".
  util::Result<bool> PrefixedNumber(const char* name) {
    if (!wanted_.pull_request && !wanted_.commit) return false;
    const std::string_view value = util::Env(name);
    if (!value.starts_with(kCodebuildPull)) return false;
    const std::optional<std::int64_t> number = PullNumber(value.substr(kCodebuildPull.size()));
    if (!number) {
      return Refusal(name, R"("pr/" followed by a pull-request number, or not begin with "pr/")",
                     value);
    }
    TakeNumber(*number);
    return true;
  }

  // The commit from the variable name, when it is wanted and is a commit's
  // object name (a symbolic name such as "HEAD" is not taken).
  void Commit(const char* name) { TakeCommit(util::Env(name)); }

  void TakeNumber(std::int64_t number) {
    if (wanted_.pull_request) details_.pull_request = number;
  }

  void TakeCommit(std::string_view value) {
    if (wanted_.commit && IsCommitName(value)) details_.commit = util::ToLowerAscii(value);
  }

  // Whether the number or the commit is still wanted.
  bool WantsNumberOrCommit() const { return wanted_.pull_request || wanted_.commit; }

 private:
  // Owner and name, as wanted, from the variable name read by parse; refused
  // by rule when it is set and parse finds none. The value is shown without
  // its user information, which may be a token.
  util::Status Repository(const char* name,
                          std::optional<RepositoryName> (*parse)(std::string_view),
                          std::string_view rule) {
    if (!wanted_.owner && !wanted_.repo) return util::OkStatus();
    const std::string_view value = util::Env(name);
    if (value.empty()) return util::OkStatus();
    std::optional<RepositoryName> repository = parse(value);
    if (!repository) return Refusal(name, rule, http::WithoutUserInfo(value));
    if (wanted_.owner) details_.owner = std::move(repository->owner);
    if (wanted_.repo) details_.repo = std::move(repository->name);
    return util::OkStatus();
  }

  const WantedDetails& wanted_;
  CiDetails& details_;
};

// The error of an event payload that cannot be read, for reason.
util::Error PayloadError(std::string_view reason) {
  std::string message("reading the event payload ");
  message.append(kEventPathVariable).append(": ").append(reason);
  return util::Error(std::move(message));
}

util::Status ReadGithubActions(CiReader& ci) {
  if (util::Status slug = ci.Slug("GITHUB_REPOSITORY"); !slug.ok()) return slug;
  if (!ci.WantsNumberOrCommit()) return util::OkStatus();
  const std::optional<PayloadKind> kind = PayloadKindOf(util::Env("GITHUB_EVENT_NAME"));
  // An event of no pull request, such as a push: its commit is the branch's head.
  if (!kind) {
    ci.Commit("GITHUB_SHA");
    return util::OkStatus();
  }
  // Never GITHUB_SHA here: a pull request's merge commit, or the default branch's head.
  const std::string path(util::Env(kEventPathVariable.data()));
  if (path.empty()) return PayloadError("not set");
  const util::Result<PayloadPullRequest> payload = ReadEventPayload(path, *kind);
  if (!payload.ok()) return PayloadError(payload.error().message());
  if (payload.value().number) ci.TakeNumber(*payload.value().number);
  if (payload.value().head) ci.TakeCommit(*payload.value().head);
  return util::OkStatus();
}

util::Status ReadGitlab(CiReader& ci) {
  if (util::Status slug = ci.Slug("CI_EXTERNAL_PULL_REQUEST_TARGET_REPOSITORY"); !slug.ok()) {
    return slug;
  }
  if (util::Result<bool> pull = ci.Number("CI_EXTERNAL_PULL_REQUEST_IID"); !pull.ok()) {
    return pull.error();
  }
  ci.Commit("CI_EXTERNAL_PULL_REQUEST_SOURCE_BRANCH_SHA");
  return util::OkStatus();
}

util::Status ReadBuildkite(CiReader& ci) {
  if (util::Status clone = ci.CloneAddress("BUILDKITE_REPO"); !clone.ok()) return clone;
  if (util::Result<bool> pull = ci.Number("BUILDKITE_PULL_REQUEST"); !pull.ok()) {
    return pull.error();
  }
  ci.Commit("BUILDKITE_COMMIT");
  return util::OkStatus();
}

util::Status ReadJenkins(CiReader& ci) {
  // A multibranch job names its change request; the pull request builder plugin its own.
  const bool multibranch = !util::Env("CHANGE_URL").empty();
  const util::Status repository =
      multibranch ? ci.PullAddress("CHANGE_URL") : ci.Slug("ghprbGhRepository");
  if (!repository.ok()) return repository;
  const util::Result<bool> pull =
      ci.Number(util::Env("CHANGE_ID").empty() ? "ghprbPullId" : "CHANGE_ID");
  if (!pull.ok()) return pull.error();
  // GIT_COMMIT may be the merge with the target branch.
  ci.Commit("ghprbActualCommit");
  return util::OkStatus();
}

// A CI whose repository is a slug, and whose commit of a pull request's build
// has a variable of its own, the built commit being a merge.
util::Status ReadSlugCi(CiReader& ci, const char* slug, const char* number, const char* head,
                        const char* commit) {
  if (util::Status read = ci.Slug(slug); !read.ok()) return read;
  const util::Result<bool> pull = ci.Number(number);
  if (!pull.ok()) return pull.error();
  ci.Commit(pull.value() ? head : commit);
  return util::OkStatus();
}

// Which builds a CI's commit variable holds a branch's head on.
enum class HeadCommit {
  kAlways,               // every build's, pull requests' too
  kOutsidePullRequests,  // not said of a pull request's build, which may be a merge
};

// A CI whose owner and name have a variable each.
util::Status ReadOwnerNameCi(CiReader& ci, const char* owner, const char* name, const char* number,
                             const char* commit, HeadCommit head = HeadCommit::kAlways) {
  if (util::Status read = ci.Owner(owner); !read.ok()) return read;
  if (util::Status read = ci.Name(name); !read.ok()) return read;
  const util::Result<bool> pull = ci.Number(number);
  if (!pull.ok()) return pull.error();
  if (head == HeadCommit::kAlways || !pull.value()) ci.Commit(commit);
  return util::OkStatus();
}

util::Status ReadTravis(CiReader& ci) {
  return ReadSlugCi(ci, "TRAVIS_REPO_SLUG", "TRAVIS_PULL_REQUEST", "TRAVIS_PULL_REQUEST_SHA",
                    "TRAVIS_COMMIT");
}

util::Status ReadWoodpecker(CiReader& ci) {
  return ReadOwnerNameCi(ci, "CI_REPO_OWNER", "CI_REPO_NAME", "CI_COMMIT_PULL_REQUEST",
                         "CI_COMMIT_SHA");
}

util::Status ReadDrone(CiReader& ci) {
  return ReadOwnerNameCi(ci, "DRONE_REPO_OWNER", "DRONE_REPO_NAME", "DRONE_PULL_REQUEST",
                         "DRONE_COMMIT_SHA");
}

util::Status ReadAzurePipelines(CiReader& ci) {
  // Not SYSTEM_PULLREQUEST_PULLREQUESTID, which on GitHub differs from the number.
  return ReadSlugCi(ci, "BUILD_REPOSITORY_NAME", "SYSTEM_PULLREQUEST_PULLREQUESTNUMBER",
                    "SYSTEM_PULLREQUEST_SOURCECOMMITID", "BUILD_SOURCEVERSION");
}

util::Status ReadAppveyor(CiReader& ci) {
  // Not APPVEYOR_PROJECT_SLUG, which is the AppVeyor project's own name.
  return ReadSlugCi(ci, "APPVEYOR_REPO_NAME", "APPVEYOR_PULL_REQUEST_NUMBER",
                    "APPVEYOR_PULL_REQUEST_HEAD_COMMIT", "APPVEYOR_REPO_COMMIT");
}

util::Status ReadSemaphore(CiReader& ci) {
  return ReadSlugCi(ci, "SEMAPHORE_GIT_REPO_SLUG", "SEMAPHORE_GIT_PR_NUMBER",
                    "SEMAPHORE_GIT_PR_SHA", "SEMAPHORE_GIT_SHA");
}

util::Status ReadCodebuild(CiReader& ci) {
  if (util::Status clone = ci.CloneAddress("CODEBUILD_SOURCE_REPO_URL"); !clone.ok()) {
    return clone;
  }
  util::Result<bool> pull = ci.PrefixedNumber("CODEBUILD_WEBHOOK_TRIGGER");
  if (pull.ok() && !pull.value()) pull = ci.PrefixedNumber("CODEBUILD_SOURCE_VERSION");
  if (!pull.ok()) return pull.error();
  if (!pull.value()) ci.Commit("CODEBUILD_RESOLVED_SOURCE_VERSION");
  return util::OkStatus();
}

util::Status ReadBitrise(CiReader& ci) {
  // BITRISEIO_GIT_REPOSITORY_SLUG is the repository's name alone.
  return ReadOwnerNameCi(ci, "BITRISEIO_GIT_REPOSITORY_OWNER", "BITRISEIO_GIT_REPOSITORY_SLUG",
                         "BITRISE_PULL_REQUEST", "BITRISE_GIT_COMMIT",
                         HeadCommit::kOutsidePullRequests);
}

util::Status ReadCodefresh(CiReader& ci) {
  return ReadOwnerNameCi(ci, "CF_REPO_OWNER", "CF_REPO_NAME", "CF_PULL_REQUEST_NUMBER",
                         "CF_REVISION", HeadCommit::kOutsidePullRequests);
}

util::Status ReadCirrus(CiReader& ci) {
  return ReadOwnerNameCi(ci, "CIRRUS_REPO_OWNER", "CIRRUS_REPO_NAME", "CIRRUS_PR",
                         "CIRRUS_CHANGE_IN_REPO");
}

bool IsGithubActions() { return EnvIs("GITHUB_ACTIONS", "true"); }
bool IsGitlabPullRequest() {
  return EnvIs("GITLAB_CI", "true") && EnvIs("CI_PIPELINE_SOURCE", "external_pull_request_event");
}
bool IsBuildkite() { return EnvIs("BUILDKITE", "true"); }
bool IsJenkins() { return EnvIsSet("JENKINS_URL"); }
bool IsTravis() { return EnvIs("TRAVIS", "true"); }
bool IsWoodpecker() { return EnvIs("CI", "woodpecker"); }
bool IsDrone() { return EnvIs("DRONE", "true"); }
bool IsAzurePipelinesOnGithub() {
  return EnvIsTrueInAnyCase("TF_BUILD") && (EnvIs("BUILD_REPOSITORY_PROVIDER", "GitHub") ||
                                            EnvIs("BUILD_REPOSITORY_PROVIDER", "GitHubEnterprise"));
}
bool IsAppveyor() { return EnvIsTrueInAnyCase("APPVEYOR"); }
bool IsSemaphore() { return EnvIs("SEMAPHORE", "true"); }
bool IsCodebuild() { return EnvIsSet("CODEBUILD_BUILD_ID"); }
bool IsBitrise() { return EnvIs("BITRISE_IO", "true"); }
bool IsCodefresh() { return EnvIsSet("CF_BUILD_ID"); }
bool IsCirrus() { return EnvIs("CIRRUS_CI", "true"); }

// One CI system: its name, whether its marker is set, and its reader.
struct CiSystem {
  std::string_view name;
  bool (*marked)();
  util::Status (*read)(CiReader& ci);
};

// The CI systems in the order their markers are tried. GitHub Actions comes
// first, as its self-hosted runners often run inside another CI's job;
// Woodpecker before Drone, as its plugin steps also set DRONE_ variables.
constexpr CiSystem kCiSystems[] = {
    {"github-actions", IsGithubActions, ReadGithubActions},
    {"gitlab", IsGitlabPullRequest, ReadGitlab},
    {"buildkite", IsBuildkite, ReadBuildkite},
    {"jenkins", IsJenkins, ReadJenkins},
    {"travis", IsTravis, ReadTravis},
    {"woodpecker", IsWoodpecker, ReadWoodpecker},
    {"drone", IsDrone, ReadDrone},
    {"azure-pipelines", IsAzurePipelinesOnGithub, ReadAzurePipelines},
    {"appveyor", IsAppveyor, ReadAppveyor},
    {"semaphore", IsSemaphore, ReadSemaphore},
    {"codebuild", IsCodebuild, ReadCodebuild},
    {"bitrise", IsBitrise, ReadBitrise},
    {"codefresh", IsCodefresh, ReadCodefresh},
    {"cirrus", IsCirrus, ReadCirrus},
};

// The CI that choice names, or with kCiAuto the first whose marker is set; none without.
const CiSystem* ChosenCi(std::string_view choice) {
  const auto chosen = [choice](const CiSystem& ci) {
    return choice == kCiAuto ? ci.marked() : ci.name == choice;
  };
  const auto* found = std::find_if(std::begin(kCiSystems), std::end(kCiSystems), chosen);
  return found == std::end(kCiSystems) ? nullptr : found;
}

}  // namespace

std::vector<std::string_view> CiNames() {
  std::vector<std::string_view> names;
  for (const CiSystem& ci : kCiSystems) names.push_back(ci.name);
  return names;
}

bool IsCiChoice(std::string_view choice) {
  return choice == kCiAuto ||
         std::any_of(std::begin(kCiSystems), std::end(kCiSystems),
                     [choice](const CiSystem& ci) { return ci.name == choice; });
}

util::Result<CiDetails> ReadCiDetails(std::string_view choice, const WantedDetails& wanted) {
  CiDetails details;
  const CiSystem* ci = ChosenCi(choice);
  if (ci == nullptr) return details;
  details.ci = ci->name;
  CiReader reader(wanted, details);
  if (util::Status read = ci->read(reader); !read.ok()) return read.error();
  return details;
}

}  // namespace tuvo::clients
