#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "tls_server.h"

#ifndef TUVO_BINARY
#error "TUVO_BINARY must name the built program"
#endif

namespace tuvo::e2e {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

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

// The words of TUVO_E2E_WRAPPER, split at blanks; none when it is unset.
std::vector<std::string> WrapperWords() {
  const char* wrapper = std::getenv("TUVO_E2E_WRAPPER");
  std::vector<std::string> words;
  std::istringstream in(wrapper != nullptr ? wrapper : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The part of kGithubToken that no output of a run may hold: enough to tell a
// leak, even a partial one, from anything else.
constexpr std::string_view kTokenCore = kGithubToken.substr(8, 11);

// Fails the test when the run uses another token or lets the token out.
void AuditToken(const Invocation& invocation, const Outcome& outcome) {
  for (const std::string& entry : invocation.env) {
    if (!entry.starts_with("GITHUB_TOKEN=") || entry.size() == 13) continue;
    if (entry.find(kGithubToken) == std::string::npos) {
      ADD_FAILURE() << "a run of the comment step with a token other than kGithubToken: " << entry;
    }
  }
  if (outcome.out.find(kTokenCore) != std::string::npos) {
    ADD_FAILURE() << "the token shows on standard output:\n" << outcome.out;
  }
  if (outcome.err.find(kTokenCore) != std::string::npos) {
    ADD_FAILURE() << "the token shows on standard error:\n" << outcome.err;
  }
}

}  // namespace

std::string BinaryPath() { return TUVO_BINARY; }

std::vector<std::string> BaseEnv() { return {"PATH=/usr/bin:/bin", "TZ=UTC", "LC_ALL=C"}; }

Outcome Run(const Invocation& invocation) {
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2] = {-1, -1};
  Check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe2");
  Check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe2");
  // Only our read ends are non-blocking: the program must see the ordinary
  // blocking pipes a CI runner gives it.
  Check(fcntl(out_pipe[0], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  Check(fcntl(err_pipe[0], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  if (invocation.stdin_open_pipe) Check(pipe2(in_pipe, O_CLOEXEC) == 0, "pipe2");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (invocation.stdin_open_pipe) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  switch (invocation.stdout_mode) {
    case StdoutMode::kPipe:
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
      break;
    case StdoutMode::kClosed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case StdoutMode::kDevFull:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case StdoutMode::kFd:
      posix_spawn_file_actions_adddup2(&actions, invocation.stdout_fd, 1);
      break;
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!invocation.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, invocation.cwd.c_str());
  for (int fd : invocation.inherited_fds) {
    const int flags = fcntl(fd, F_GETFD);
    Check(flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0, "fcntl");
  }

  std::vector<std::string> argv = WrapperWords();
  const bool wrapped = !argv.empty();
  argv.push_back(invocation.program.empty() ? BinaryPath() : invocation.program);
  argv.insert(argv.end(), invocation.args.begin(), invocation.args.end());
  std::vector<char*> c_argv = CStrings(argv);
  std::vector<char*> c_env = CStrings(invocation.env);
  pid_t pid = -1;
  // Only the wrapper is looked up on PATH; the program is started by its path.
  const int spawn_error =
      wrapped ? posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, c_argv.data(), c_env.data())
              : posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : invocation.inherited_fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (in_pipe[0] >= 0) ::close(in_pipe[0]);
  if (spawn_error != 0) {
    errno = spawn_error;
    Check(false, "posix_spawn");
  }

  Outcome outcome;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(invocation.timeout_seconds);
  bool out_open = true;
  bool err_open = true;
  int status = 0;
  bool exited = false;
  while (!exited) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    poll(fds, 2, 20);
    if (out_open) out_open = Drain(out_pipe[0], outcome.out);
    if (err_open) err_open = Drain(err_pipe[0], outcome.err);
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exited = true;
    } else if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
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
  AuditToken(invocation, outcome);
  return outcome;
}

std::vector<std::string> PullRequestEnv(const std::string& api_url) {
  std::vector<std::string> env = BaseEnv();
  env.push_back("GITHUB_TOKEN=" + std::string(kGithubToken));
  env.push_back("DRAVIK_PROJECT_USERNAME=octo-org");
  env.push_back("DRAVIK_PROJECT_REPONAME=evals");
  env.push_back("DRAVIK_PULL_REQUEST=https://github.com/octo-org/evals/pull/42");
  env.push_back("GITHUB_API_URL=" + api_url);
  env.push_back("SSL_CERT_FILE=" + TestCertificates::Get().ca_file);
  return env;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> LogMessages(std::string_view text) {
  std::vector<std::string> messages;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("{\"time\":", 0) != 0) continue;
    messages.push_back(nlohmann::json::parse(line).at("msg").get<std::string>());
  }
  return messages;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tuvo-e2e.XXXXXX";
  Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::WriteFile(const std::string& name, std::string_view content, int mode) const {
  const std::string full = path_ + "/" + name;
  {
    std::ofstream file(full, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) throw std::runtime_error("cannot write " + full);
  }
  Check(chmod(full.c_str(), static_cast<mode_t>(mode)) == 0, "chmod");
  return full;
}

}  // namespace tuvo::e2e
