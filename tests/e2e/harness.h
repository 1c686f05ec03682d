#pragma once

// Running the built program in the end-to-end tests: its path and environment,
// runs with a summary file, runs at once, and reading its log lines.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {

using test::Invocation;
using test::Outcome;
using test::StdoutMode;

// The one token that every run of the comment step uses. Run fails the test
// when a run's GITHUB_TOKEN does not hold it, and when its distinctive part
// shows in the program's standard output or standard error, whatever the path
// the run took. The child gets the token too, so no test's child may print it.
inline constexpr std::string_view kGithubToken = "ghp_tuvoE2eS3cretT0kenXYZ";

// Path of build/tuvo-eval.
std::string BinaryPath();

// A small, fixed environment: PATH=/usr/bin:/bin, TZ=UTC, LC_ALL=C.
std::vector<std::string> BaseEnv();

// Runs the program, BinaryPath() when invocation.program is empty, and collects
// its output; never hangs beyond the timeout. When TUVO_E2E_WRAPPER is set
// (e.g. "valgrind --error-exitcode=99"), its words, split at blanks, go before
// the program: the first is looked up on PATH.
Outcome Run(const Invocation& invocation);

// The environment of a pull-request build for owner octo-org, repository evals
// and pull request 42, with kGithubToken, whose API is served at api_url by a
// server with the test certificates.
std::vector<std::string> PullRequestEnv(const std::string& api_url);

// env with the variable name set to value, or removed when value is none.
std::vector<std::string> With(std::vector<std::string> env, const std::string& name,
                              std::optional<std::string> value);

// The invocation of `tuvo-eval --result-location location custom -- command...`
// with env, inside cwd (the test's own when empty), killed after 30 seconds.
Invocation CustomInvocation(const std::vector<std::string>& command, const std::string& location,
                            std::vector<std::string> env = BaseEnv(), const std::string& cwd = "");

// Runs CustomInvocation(command, location, env, cwd).
Outcome RunCustom(const std::vector<std::string>& command, const std::string& location,
                  std::vector<std::string> env = BaseEnv(), const std::string& cwd = "");

// Runs `tuvo-eval --result-location FILE custom -- command...` with env, FILE
// holding summary; fails the test when it takes longer than 30 seconds.
Outcome RunWithSummary(std::vector<std::string> env, const std::string& summary,
                       std::vector<std::string> command = {"/bin/true"});

// Calls run(0), run(1), ..., run(count - 1) at once, each in a thread of its
// own, and returns what each returned, in that order, once all have returned.
template <typename RunNumber>
std::vector<std::invoke_result_t<RunNumber&, int>> AtOnce(int count, RunNumber run) {
  std::vector<std::invoke_result_t<RunNumber&, int>> results(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&results, &run, i] { results[static_cast<std::size_t>(i)] = run(i); });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

// Runs RunWithSummary(env, summary) for each of summaries, all at once, and
// returns their outcomes in the order of summaries.
std::vector<Outcome> RunAtOnce(const std::vector<std::string>& env,
                               const std::vector<std::string>& summaries);

// A server handler that answers every GET with get and any other request with
// post, by default a created comment.
test::Handler Answering(test::Reply get, test::Reply post = test::Reply::With(201, R"({"id":1})"));

// text with every occurrence of from replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// The lines of text, each without its line feed; a last unterminated piece counts.
std::vector<std::string> Lines(std::string_view text);

// The fatal error line of message: "tuvo-eval: error: " + message + "\n".
std::string Fatal(const std::string& message);

// text as a regular expression that matches just text.
std::string Escaped(const std::string& text);

// One JSON log line of the program, its members in the order written.
using LogRecord = nlohmann::ordered_json;

// line as a log record: a JSON object with a string "msg"; none for any other
// line, such as the child's output. A line that starts as the program's
// records do, with {"time":, but is no record fails the test.
std::optional<LogRecord> ParseLogLine(std::string_view line);

// The log records among the lines of text, in order.
std::vector<LogRecord> LogRecords(std::string_view text);

// The log records among the lines of text whose "msg" is msg, in order.
std::vector<LogRecord> LogRecords(std::string_view text, std::string_view msg);

// The "msg" of every log record in text, in order.
std::vector<std::string> LogMessages(std::string_view text);

// The text of attribute key (or "level", "time") of the first log record in
// text whose "msg" is msg; none when there is no such record, or it has no
// such attribute or one that is not a string.
std::optional<std::string> LogValue(std::string_view text, std::string_view msg,
                                    std::string_view key);

// The members of record other than "time" and "level", in order, as key and
// text: a string's own text, any other value's JSON.
std::vector<std::pair<std::string, std::string>> LogAttributes(const LogRecord& record);

// The keys of attributes, in order.
std::vector<std::string> Keys(const std::vector<std::pair<std::string, std::string>>& attributes);

}  // namespace tuvo::e2e
