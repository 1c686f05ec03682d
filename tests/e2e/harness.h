#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/common/child_process.h"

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

// The lines of text, each without its line feed; a last unterminated piece counts.
std::vector<std::string> Lines(std::string_view text);

// The "msg" of every JSON log line in text, in order.
std::vector<std::string> LogMessages(std::string_view text);

}  // namespace tuvo::e2e
