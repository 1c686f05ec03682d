#pragma once

// Running a program from a test: its descriptors, environment and signal
// mask as asked, its output collected and its end reported, within a timeout.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/spawn_file_actions.h"

namespace tuvo::test {

// Where a child's standard output goes.
enum class StdoutMode {
  kPipe,
  kClosed,
  kDevFull,
  kFd,  // Invocation::stdout_fd, e.g. a pseudo-terminal; its output is not collected
};

// One run of a program.
struct Invocation {
  std::vector<std::string> args;  // arguments after the program name
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  std::string cwd;                // working directory; empty keeps the test's
  StdoutMode stdout_mode = StdoutMode::kPipe;
  bool stdin_open_pipe = false;    // stdin is a pipe that is never written or closed
  std::vector<int> inherited_fds;  // extra descriptors the program starts with
  int timeout_seconds = 60;        // the program is killed after this long
  std::string program;             // a path, or a name without '/' looked up on the test's PATH
  int stdout_fd = -1;              // standard output for StdoutMode::kFd
  int stderr_fd = -1;              // standard error when not -1; its output is not collected
  std::function<void()> started;   // if set, called once the program runs; must not throw
  // If not empty, the program's whole signal mask; else it has the test thread's.
  std::vector<int> blocked_signals;
  // Like started, and after it, given the program's process id.
  std::function<void(pid_t)> started_with_pid;
};

// What the run left behind.
struct Outcome {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the program's peak resident memory in KiB, as wait4 reports it
};

// Starts program (a path, or a name without '/' looked up on the test's PATH)
// with argv, argv[0] included, and env under actions, with exactly
// blocked_signals blocked, or the calling thread's mask when there are none;
// returns the child's process id, or throws std::system_error when it cannot
// be started.
pid_t Spawn(const std::string& program, const std::vector<std::string>& argv,
            const std::vector<std::string>& env, const SpawnFileActions& actions,
            const std::vector<int>& blocked_signals = {});

// Runs the program to its end and collects its output; never hangs beyond the
// timeout. Throws std::system_error when the program cannot be started.
Outcome RunChild(const Invocation& invocation);

}  // namespace tuvo::test
