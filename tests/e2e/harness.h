#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tuvo::e2e {

// Where tuvo-eval's standard output goes.
enum class StdoutMode {
  kPipe,
  kClosed,
  kDevFull,
  kFd,  // Invocation::stdout_fd, e.g. a pseudo-terminal; its output is not collected
};

// One run of the built program.
struct Invocation {
  std::vector<std::string> args;  // arguments after the program name
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  std::string cwd;                // working directory; empty keeps the test's
  StdoutMode stdout_mode = StdoutMode::kPipe;
  bool stdin_open_pipe = false;    // stdin is a pipe that is never written or closed
  std::vector<int> inherited_fds;  // extra descriptors the program starts with
  int timeout_seconds = 60;        // the program is killed after this long
  std::string program;             // path to start; empty means BinaryPath()
  int stdout_fd = -1;              // standard output for StdoutMode::kFd
};

// What the run left behind.
struct Outcome {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// The one token that every run of the comment step uses. Run fails the test
// when a run's GITHUB_TOKEN does not hold it, and when its distinctive part
// shows in the program's standard output or standard error, whatever the path
// the run took. The child gets the token too, so no test's child may print it.
inline constexpr std::string_view kGithubToken = "ghp_tuvoE2eS3cretT0kenXYZ";

// Path of build/tuvo-eval.
std::string BinaryPath();

// A small, fixed environment: PATH=/usr/bin:/bin, TZ=UTC, LC_ALL=C.
std::vector<std::string> BaseEnv();

// Runs the program and collects its output; never hangs beyond the timeout.
// When TUVO_E2E_WRAPPER is set (e.g. "valgrind --error-exitcode=99"), its words,
// split at blanks, go before the program: the first is looked up on PATH.
Outcome Run(const Invocation& invocation);

// The environment of a pull-request build for owner octo-org, repository evals
// and pull request 42, with kGithubToken, whose API is served at api_url by a
// server with the test certificates.
std::vector<std::string> PullRequestEnv(const std::string& api_url);

// The lines of text, each without its line feed; a last unterminated piece counts.
std::vector<std::string> Lines(std::string_view text);

// The "msg" of every JSON log line in text, in order.
std::vector<std::string> LogMessages(std::string_view text);

// A fresh directory under TMPDIR, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes content to path()/name with the given mode and returns the full path.
  std::string WriteFile(const std::string& name, std::string_view content, int mode = 0644) const;

 private:
  std::string path_;
};

}  // namespace tuvo::e2e
