// Starting programs with posix_spawn and running them to their end, both
// outputs drained through non-blocking pipes until the program exits.
#include "tests/common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "tests/common/system_error.h"

namespace tuvo::test {
namespace {

std::vector<char*> CStrings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Reads what is available from fd into out; false once the fd is at end.
bool Drain(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;
  }
}

// A posix_spawnattr_t owned for its lifetime.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    CheckErrorNumber(posix_spawnattr_init(&attributes_), "posix_spawnattr_init");
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // In the child, exactly the given signals are blocked.
  void BlockOnly(const std::vector<int>& signals) {
    sigset_t mask;
    CheckCall(sigemptyset(&mask) == 0, "sigemptyset");
    for (int signal : signals) CheckCall(sigaddset(&mask, signal) == 0, "sigaddset");
    CheckErrorNumber(posix_spawnattr_setsigmask(&attributes_, &mask), "posix_spawnattr_setsigmask");
    CheckErrorNumber(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK),
                     "posix_spawnattr_setflags");
  }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

pid_t Spawn(const std::string& program, const std::vector<std::string>& argv,
            const std::vector<std::string>& env, const SpawnFileActions& actions,
            const std::vector<int>& blocked_signals) {
  std::vector<char*> c_argv = CStrings(argv);
  std::vector<char*> c_env = CStrings(env);
  SpawnAttributes attributes;
  if (!blocked_signals.empty()) attributes.BlockOnly(blocked_signals);
  pid_t pid = -1;
  // posix_spawn rather than fork and exec: the test process has threads (the
  // servers'), and only async-signal-safe calls may follow a fork there.
  const int error = program.find('/') == std::string::npos
                        ? posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(),
                                       c_argv.data(), c_env.data())
                        : posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(),
                                      c_argv.data(), c_env.data());
  CheckErrorNumber(error, "posix_spawn " + program);
  return pid;
}

Outcome RunChild(const Invocation& invocation) {
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2] = {-1, -1};
  // O_CLOEXEC, so that no other child started meanwhile holds our ends open.
  CheckCall(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe2");
  CheckCall(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe2");
  // Only our read ends are non-blocking: the program must see the ordinary
  // blocking pipes a CI runner gives it.
  CheckCall(fcntl(out_pipe[0], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  CheckCall(fcntl(err_pipe[0], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  if (invocation.stdin_open_pipe) CheckCall(pipe2(in_pipe, O_CLOEXEC) == 0, "pipe2");

  pid_t pid = -1;
  try {
    SpawnFileActions actions;
    if (invocation.stdin_open_pipe) {
      actions.Dup2(in_pipe[0], 0);
    } else {
      actions.Open(0, "/dev/null", O_RDONLY);
    }
    switch (invocation.stdout_mode) {
      case StdoutMode::kPipe:
        actions.Dup2(out_pipe[1], 1);
        break;
      case StdoutMode::kClosed:
        actions.Close(1);
        break;
      case StdoutMode::kDevFull:
        actions.Open(1, "/dev/full", O_WRONLY);
        break;
      case StdoutMode::kFd:
        actions.Dup2(invocation.stdout_fd, 1);
        break;
    }
    actions.Dup2(invocation.stderr_fd >= 0 ? invocation.stderr_fd : err_pipe[1], 2);
    if (!invocation.cwd.empty()) actions.Chdir(invocation.cwd);
    for (int fd : invocation.inherited_fds) {
      const int flags = fcntl(fd, F_GETFD);
      CheckCall(flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0, "fcntl");
    }
    std::vector<std::string> argv{invocation.program};
    argv.insert(argv.end(), invocation.args.begin(), invocation.args.end());
    pid = Spawn(invocation.program, argv, invocation.env, actions, invocation.blocked_signals);
  } catch (...) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    for (int fd : invocation.inherited_fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
    throw;
  }
  for (int fd : invocation.inherited_fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (in_pipe[0] >= 0) ::close(in_pipe[0]);
  // glibc's posix_spawn returns only after the child has executed the
  // program, so the program is running by now.
  if (invocation.started) invocation.started();
  if (invocation.started_with_pid) invocation.started_with_pid(pid);

  Outcome outcome;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(invocation.timeout_seconds);
  bool out_open = true;
  bool err_open = true;
  int status = 0;
  // wait4 rather than waitpid: its usage record gives the program's peak memory.
  rusage usage{};
  bool exited = false;
  while (!exited) {
    // poll with a short timeout rather than blocking reads: the program's end,
    // not the pipes' end, finishes the run, as descendants may hold the pipes.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    poll(fds, 2, 20);
    if (out_open) out_open = Drain(out_pipe[0], outcome.out);
    if (err_open) err_open = Drain(err_pipe[0], outcome.err);
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      exited = true;
    } else if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      exited = true;
    }
  }
  // The program has ended, so all it wrote is in the pipes; descendants that
  // still hold them are not waited for.
  if (out_open) Drain(out_pipe[0], outcome.out);
  if (err_open) Drain(err_pipe[0], outcome.err);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (in_pipe[1] >= 0) ::close(in_pipe[1]);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.max_rss_kib = usage.ru_maxrss;
  return outcome;
}

}  // namespace tuvo::test
