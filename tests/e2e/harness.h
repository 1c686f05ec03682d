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

// Path of build/tuvo-eval.
std::string BinaryPath();

// A small, fixed environment: PATH=/usr/bin:/bin, TZ=UTC, LC_ALL=C.
std::vector<std::string> BaseEnv();

// Runs the program and collects its output; never hangs beyond the timeout.
Outcome Run(const Invocation& invocation);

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
