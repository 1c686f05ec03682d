// The comment step under transient faults, end to end: many runs with retries
// on, one after another and four at once, in update, replace and create mode,
// against the HTTPS comment store with seeded faults on about a fifth of the
// requests. Prints its figures; set TUVO_SOAK_SEED to replay another seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comment_service.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::FakeGithub;
using test::FakeGithubOptions;
using test::Handler;
using test::RecordedRequest;
using test::Reply;
using test::StoredComment;
using test::TlsServer;

constexpr std::uint64_t kDefaultSeed = 20261220;
constexpr double kFaultRate = 0.2;
constexpr int kMaxFaultsInARow = 3;

// The kinds of fault, in the order the figures list them.
enum Kind {
  kServerError,  // 500, 502, 503 or 504, not carried out
  kRateLimit,    // 429, a secondary limit or a used-up primary limit, not carried out
  kReset,        // reset instead of answered, and the next connection reset at accept
  kDropped,      // closed without an answer, not carried out
  kLostAnswer,   // carried out, then closed without an answer
  kSlow,         // answered as usual after 100 to 600 ms
  kKinds,
};
constexpr std::array<const char*, kKinds> kKindNames = {"server error", "rate limit",  "reset",
                                                        "dropped",      "lost answer", "slow"};

// The seed of this run of the test.
std::uint64_t Seed() {
  const char* text = std::getenv("TUVO_SOAK_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

// The token of run number run: kGithubToken with the run's number after it,
// which tells the fault injector whose request it reads.
std::string RunToken(int run) { return std::string(kGithubToken) + "-r" + std::to_string(run); }

// The run number in the Authorization header of request, or -1.
int RunOf(const RecordedRequest& request) {
  const std::string* authorization = request.Header("Authorization");
  if (authorization == nullptr) return -1;
  const std::size_t at = authorization->rfind("-r");
  return at == std::string::npos ? -1 : std::atoi(authorization->c_str() + at + 2);
}

// What the injector did, over every store it served.
struct Figures {
  std::array<int, kKinds> faults{};
  int requests = 0;
};

// Answers requests from a comment store, but gives about kFaultRate of each
// run's requests a fault instead, never more than kMaxFaultsInARow of one run's
// requests in a row. Each run draws from a generator of its own, seeded from
// the seed and its number, so its faults do not depend on how concurrent runs
// interleave.
class FaultInjector {
 public:
  explicit FaultInjector(std::uint64_t seed) : seed_(seed) {}

  // The handler that answers for store, which must outlive its server.
  Handler For(FakeGithub& store) {
    Handler answer = store.handler();
    return [this, answer](const RecordedRequest& request) { return Respond(request, answer); };
  }

  // The figures so far.
  Figures figures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return figures_;
  }

  // Whether run's comment POST got no answer at least once.
  bool PostUnanswered(int run) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = runs_.find(run);
    return found != runs_.end() && found->second.post_unanswered;
  }

 private:
  struct RunState {
    std::mt19937_64 random;
    int in_a_row = 0;
    bool post_unanswered = false;
  };

  // A fault drawn for one request.
  struct Drawn {
    Kind kind = kSlow;
    int variant = 0;  // which status, which form of limit, how slow
  };

  Reply Respond(const RecordedRequest& request, const Handler& answer) {
    const std::optional<Drawn> drawn = Draw(request);
    if (!drawn) return answer(request);
    switch (drawn->kind) {
      case kServerError:
        return ServerError(drawn->variant);
      case kRateLimit:
        return RateLimit(drawn->variant);
      case kReset: {
        Reply reply;
        reply.ending = Reply::Ending::kReset;
        reply.reset_next_connections = 1;
        return reply;
      }
      case kDropped: {
        Reply reply;
        reply.ending = Reply::Ending::kNoAnswer;
        return reply;
      }
      case kLostAnswer: {
        answer(request);
        Reply reply;
        reply.ending = Reply::Ending::kNoAnswer;
        return reply;
      }
      case kSlow:
      case kKinds:
        break;
    }
    Reply reply = answer(request);
    reply.delay = std::chrono::milliseconds(100 + drawn->variant);
    return reply;
  }

  // The fault for request, if it gets one, counted.
  std::optional<Drawn> Draw(const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++figures_.requests;
    const int run = RunOf(request);
    auto [state, fresh] = runs_.try_emplace(run);
    if (fresh) {
      std::seed_seq seeds{seed_, static_cast<std::uint64_t>(run)};
      state->second.random.seed(seeds);
    }
    RunState& of_run = state->second;
    std::mt19937_64& random = of_run.random;
    const bool faulty =
        of_run.in_a_row < kMaxFaultsInARow && std::bernoulli_distribution(kFaultRate)(random);
    if (!faulty) {
      of_run.in_a_row = 0;
      return std::nullopt;
    }
    ++of_run.in_a_row;
    Drawn drawn;
    drawn.kind = DrawKind(request, random);
    drawn.variant = std::uniform_int_distribution<int>(0, 500)(random);
    ++figures_.faults[drawn.kind];
    const bool unanswered =
        drawn.kind == kReset || drawn.kind == kDropped || drawn.kind == kLostAnswer;
    if (unanswered && request.method == "POST" && request.target.ends_with("/comments")) {
      of_run.post_unanswered = true;
    }
    return drawn;
  }

  // The kind of a fault of request, each as likely as the others but for a
  // lost answer to a write, three times as likely: the fault that tests
  // whether a write is made once.
  static Kind DrawKind(const RecordedRequest& request, std::mt19937_64& random) {
    const bool write = request.method != "GET" && !request.target.ends_with("/graphql");
    std::array<double, kKinds> weights;
    weights.fill(1);
    if (write) weights[kLostAnswer] = 3;
    return static_cast<Kind>(
        std::discrete_distribution<int>(weights.begin(), weights.end())(random));
  }

  // A server error, its status chosen by variant.
  static Reply ServerError(int variant) {
    static constexpr std::array<int, 4> kStatuses = {500, 502, 503, 504};
    // Retry-After 0 keeps the soak short; the waits of backoff are exercised
    // by the faults without an answer.
    return Reply::With(kStatuses[variant % kStatuses.size()], R"({"message":"Server Error"})",
                       {{"Retry-After", "0"}});
  }

  // A rate limit, its form chosen by variant.
  static Reply RateLimit(int variant) {
    switch (variant % 3) {
      case 0:
        return Reply::With(429, R"({"message":"Too Many Requests"})", {{"Retry-After", "0"}});
      case 1:
        return Reply::With(403,
                           R"({"message":"You have exceeded a secondary rate limit. Please wait )"
                           R"(a few minutes before you try again."})",
                           {{"Retry-After", "0"}});
      default: {
        // Used up until this very second: the retry waits at most a second.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        return Reply::With(403, R"({"message":"API rate limit exceeded for installation ID 1."})",
                           {{"X-RateLimit-Limit", "5000"},
                            {"X-RateLimit-Remaining", "0"},
                            {"X-RateLimit-Reset", std::to_string(now.count())}});
      }
    }
  }

  const std::uint64_t seed_;
  mutable std::mutex mutex_;
  std::map<int, RunState> runs_;
  Figures figures_;
};

// One pull request's comment store, served through the injector.
struct Store {
  explicit Store(FaultInjector& injector, FakeGithubOptions options = {})
      : github(std::move(options)), server(injector.For(github)) {}

  // The stored comments whose body starts with the update-mode marker.
  std::vector<StoredComment> Marked() const {
    std::vector<StoredComment> marked;
    for (const StoredComment& comment : github.comments()) {
      if (comment.body.starts_with(kMarker + "\n")) marked.push_back(comment);
    }
    return marked;
  }

  FakeGithub github;
  TlsServer server;
};

// What a run of the program came to.
struct RunResult {
  int run = 0;
  std::string summary;
  Outcome outcome;
};

// Runs the program as run number run against store, in mode, with retries as
// its users set them, posting summary.
RunResult RunOnce(const Store& store, int run, const std::string& mode) {
  test::TempDir dir;
  Invocation invocation;
  RunResult result{run, "<p>run " + std::to_string(run) + "</p>\n", {}};
  invocation.args = {"--result-location", dir.WriteFile("summary", result.summary), "custom", "--",
                     "/bin/true"};
  invocation.env = PullRequestEnv(store.server.base_url());
  invocation.env = With(invocation.env, "GITHUB_TOKEN", RunToken(run));
  invocation.env = With(invocation.env, "TUVO_EVAL_COMMENT_MODE", mode);
  invocation.env = With(invocation.env, "TUVO_EVAL_RETRIES", "10");
  invocation.env = With(invocation.env, "TUVO_EVAL_RETRY_BUDGET", "300");
  // Well past the slowest run the faults allow; a run that takes this long hangs.
  invocation.timeout_seconds = 240;
  result.outcome = Run(invocation);
  return result;
}

// What a phase of the soak found.
struct Tally {
  int runs = 0;
  int groups = 0;
  int failed = 0;            // runs that exited other than 0 and should not have
  int duplicates = 0;        // marked comments beyond one, or comments posted twice
  int lost_updates = 0;      // a check found no comment with the newest body
  int failed_by_design = 0;  // create-mode runs whose POST got no answer
  int not_one_visible = 0;   // replace-mode groups that left other than one comment visible
  std::vector<std::string> problems;

  // Adds the counts and problems of other.
  void Add(const Tally& other) {
    runs += other.runs;
    groups += other.groups;
    failed += other.failed;
    duplicates += other.duplicates;
    lost_updates += other.lost_updates;
    failed_by_design += other.failed_by_design;
    not_one_visible += other.not_one_visible;
    problems.insert(problems.end(), other.problems.begin(), other.problems.end());
  }

  // Keeps what went wrong with the run of result, and the run's output.
  void Problem(const std::string& what, const RunResult& result) {
    problems.push_back(what + " (run " + std::to_string(result.run) + ")\n" + result.outcome.err +
                       result.outcome.out);
  }
};

// Counts and keeps the failure of result's run, if it failed.
void CheckExit(const RunResult& result, Tally& tally) {
  if (result.outcome.exit_code == 0 && !result.outcome.timed_out) return;
  ++tally.failed;
  tally.Problem("exit " + std::to_string(result.outcome.exit_code), result);
}

// Checks that store holds exactly one marked comment, with one of the bodies
// of results.
void CheckOneComment(const Store& store, const std::vector<RunResult>& results, Tally& tally) {
  const std::vector<StoredComment> marked = store.Marked();
  if (marked.size() > 1) {
    tally.duplicates += static_cast<int>(marked.size()) - 1;
    tally.Problem(std::to_string(marked.size()) + " marked comments", results.back());
  }
  bool newest = false;
  for (const StoredComment& comment : marked) {
    for (const RunResult& result : results) {
      newest = newest || comment.body == kMarker + "\n" + result.summary;
    }
  }
  if (!newest) {
    ++tally.lost_updates;
    tally.Problem("no comment with the group's body", results.back());
  }
}

// Update-mode runs one after another on one pull request: each leaves the one
// comment holding its own body.
Tally Sequential(FaultInjector& injector, int first_run, int runs) {
  Tally tally;
  Store store(injector);
  for (int run = first_run; run < first_run + runs; ++run) {
    const RunResult result = RunOnce(store, run, "update");
    ++tally.runs;
    CheckExit(result, tally);
    CheckOneComment(store, {result}, tally);
  }
  return tally;
}

// Checks that store holds exactly one comment with the body of each of
// results, and exactly one marked comment that is not hidden.
void CheckCommentPerRun(const Store& store, const std::vector<RunResult>& results, Tally& tally) {
  const std::vector<StoredComment> marked = store.Marked();
  for (const RunResult& result : results) {
    const auto count = std::count_if(marked.begin(), marked.end(), [&](const StoredComment& c) {
      return c.body == kMarker + "\n" + result.summary;
    });
    if (count > 1) {
      tally.duplicates += static_cast<int>(count) - 1;
      tally.Problem(std::to_string(count) + " comments of the run", result);
    } else if (count == 0 && result.outcome.exit_code == 0) {
      ++tally.lost_updates;
      tally.Problem("no comment of the run", result);
    }
  }
  const auto visible = std::count_if(marked.begin(), marked.end(),
                                     [](const StoredComment& c) { return !c.minimized; });
  if (visible != 1) {
    ++tally.not_one_visible;
    tally.Problem(std::to_string(visible) + " comments visible", results.back());
  }
}

// What a group's runs must have left in the store, its failures counted in tally.
using GroupCheck = void (*)(const Store& store, const std::vector<RunResult>& results,
                            Tally& tally);

// Groups of four runs in mode at once, two on each fresh pull request, each
// group's store checked by check. In update mode the first group races to
// create the comment, the second to update it; in replace mode each races to
// post and to hide the comments before its own.
Tally Groups(FaultInjector& injector, int first_run, int pull_requests, const std::string& mode,
             GroupCheck check) {
  Tally tally;
  int run = first_run;
  for (int pull = 0; pull < pull_requests; ++pull) {
    FakeGithubOptions options;
    // A slow list makes a group's runs overlap: in update mode they all list
    // before any has posted, in replace mode they post before any has hidden.
    options.list_delay = std::chrono::milliseconds(150);
    Store store(injector, options);
    for (int group = 0; group < 2; ++group) {
      const std::vector<RunResult> results = AtOnce(
          4, [&store, &mode, first = run](int i) { return RunOnce(store, first + i, mode); });
      run += 4;
      ++tally.groups;
      for (const RunResult& result : results) {
        ++tally.runs;
        CheckExit(result, tally);
      }
      check(store, results, tally);
    }
  }
  return tally;
}

// Create-mode runs one after another, each on a fresh pull request: none
// posts its comment twice; one fails only when its POST got no answer.
Tally Creates(FaultInjector& injector, int first_run, int runs) {
  Tally tally;
  for (int run = first_run; run < first_run + runs; ++run) {
    Store store(injector);
    const RunResult result = RunOnce(store, run, "create");
    ++tally.runs;
    const std::size_t posted = store.github.comments().size();
    if (posted > 1) {
      tally.duplicates += static_cast<int>(posted) - 1;
      tally.Problem(std::to_string(posted) + " comments", result);
    }
    const bool by_design = result.outcome.exit_code == 1 && injector.PostUnanswered(run) &&
                           result.outcome.err.starts_with("tuvo-eval: error: Post \"");
    if (by_design) {
      ++tally.failed_by_design;
    } else {
      CheckExit(result, tally);
      if (result.outcome.exit_code == 0 && posted != 1) {
        ++tally.lost_updates;
        tally.Problem("no comment", result);
      }
    }
  }
  return tally;
}

// The figures of phase as a line, with the groups that did not end with one
// comment visible when one_visible.
std::string Describe(const char* phase, const Tally& tally, bool one_visible = false) {
  std::ostringstream text;
  text << "  " << phase << ": " << tally.runs << " runs";
  if (tally.groups > 0) text << " in " << tally.groups << " groups of 4";
  text << ", " << tally.failed << " failed, " << tally.duplicates << " duplicates, "
       << tally.lost_updates << " lost updates";
  if (one_visible) text << ", " << tally.not_one_visible << " groups not ending one visible";
  if (tally.failed_by_design > 0) {
    text << ", " << tally.failed_by_design << " failed as meant after a POST without answer";
  }
  return text.str();
}

TEST(SoakTest, TransientFaultsLeaveOneCommentAndFailNoRun) {
  const std::uint64_t seed = Seed();
  FaultInjector injector(seed);
  Tally sequential, creates, groups, replaces;
  // The phases use stores of their own and run side by side, the groups in
  // kLanes lanes; the runs spend most of their time waiting between tries.
  constexpr int kLanes = 4;
  std::vector<Tally> lanes(kLanes);
  std::vector<Tally> replace_lanes(kLanes);
  std::vector<std::thread> phases;
  phases.emplace_back([&] { sequential = Sequential(injector, 1000, 30); });
  phases.emplace_back([&] { creates = Creates(injector, 2000, 30); });
  for (int lane = 0; lane < kLanes; ++lane) {
    phases.emplace_back([&, lane] {
      lanes[lane] = Groups(injector, 3000 + 1000 * lane, 6, "update", CheckOneComment);
    });
    phases.emplace_back([&, lane] {
      replace_lanes[lane] = Groups(injector, 8000 + 1000 * lane, 6, "replace", CheckCommentPerRun);
    });
  }
  for (std::thread& phase : phases) phase.join();
  for (const Tally& lane : lanes) groups.Add(lane);
  for (const Tally& lane : replace_lanes) replaces.Add(lane);

  const Figures figures = injector.figures();
  int faults = 0;
  std::ostringstream kinds;
  for (int kind = 0; kind < kKinds; ++kind) {
    faults += figures.faults[kind];
    kinds << (kind == 0 ? "" : ", ") << kKindNames[kind] << " " << figures.faults[kind];
  }
  std::cout << "soak, seed " << seed << ": "
            << sequential.runs + groups.runs + replaces.runs + creates.runs << " runs, "
            << figures.requests << " requests, " << faults << " faults ("
            << (figures.requests > 0 ? 100.0 * faults / figures.requests : 0)
            << " %): " << kinds.str() << "\n"
            << Describe("update, one after another", sequential) << "\n"
            << Describe("update, four at once", groups) << "\n"
            << Describe("replace, four at once", replaces, true) << "\n"
            << Describe("create, one after another", creates) << "\n";

  for (const Tally* tally : {&sequential, &groups, &replaces, &creates}) {
    EXPECT_EQ(tally->failed, 0);
    EXPECT_EQ(tally->duplicates, 0);
    EXPECT_EQ(tally->lost_updates, 0);
    EXPECT_EQ(tally->not_one_visible, 0);
    for (const std::string& problem : tally->problems) ADD_FAILURE() << problem;
  }
  // The faults were real: every kind came up.
  for (int kind = 0; kind < kKinds; ++kind) EXPECT_GT(figures.faults[kind], 0) << kKindNames[kind];
}

}  // namespace
}  // namespace tuvo::e2e
