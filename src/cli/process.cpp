// The child process through posix_spawn: its descriptors, signals and
// environment, waiting for its end, and the texts of how it ended.
#include "cli/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_set>

extern char** environ;

namespace tuvo::cli {
namespace {

constexpr std::array<const char*, 32> kSignalDescriptions = {
    nullptr,
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace/breakpoint trap",
    "aborted",
    "bus error",
    "floating point exception",
    "killed",
    "user defined signal 1",
    "segmentation fault",
    "user defined signal 2",
    "broken pipe",
    "alarm clock",
    "terminated",
    "stack fault",
    "child exited",
    "continued",
    "stopped (signal)",
    "stopped",
    "stopped (tty input)",
    "stopped (tty output)",
    "urgent I/O condition",
    "CPU time limit exceeded",
    "file size limit exceeded",
    "virtual timer expired",
    "profiling timer expired",
    "window changed",
    "I/O possible",
    "power failure",
    "bad system call",
};

// Owns one initialised posix_spawn object of type T: file actions or attributes.
template <typename T, int (*kInit)(T*), int (*kDestroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() : status_(kInit(&object_)) {}
  ~SpawnObject() {
    // Destroying only frees memory; it cannot fail on an initialised object.
    if (status_ == 0) static_cast<void>(kDestroy(&object_));
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;

  // 0 once initialised, else the error number of the initialisation.
  int status() const { return status_; }
  T* get() { return &object_; }

 private:
  T object_{};
  int status_;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The child's descriptors: /dev/null as stdin, stdout and stderr as they are,
// nothing else. Returns 0 or an error number.
int SetUpDescriptors(posix_spawn_file_actions_t* actions) {
  // Opened in the child, so the parent never holds a descriptor it must close.
  if (const int err =
          posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
    return err;
  }
  // Descriptors that this program inherited without FD_CLOEXEC would otherwise
  // leak into the child too; closing everything from 3 up leaves only 0 to 2.
  return posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
}

// The child's signals: the given mask; the signals this program ignores stay
// ignored, but SIGPIPE, which it ignores for its own sake, and the C library's
// internal signals go back to their defaults. Returns 0 or an error number.
int SetUpSignals(posix_spawnattr_t* attributes, const sigset_t& mask) {
  // glibc's posix_spawn leaves its internal real-time signals ignored in the
  // child unless they are in the default set, and sigdelset refuses those
  // (EINVAL). So the set starts with every bit on and each signal but SIGPIPE
  // is taken out: what stays is SIGPIPE and the internal ones. Signals this
  // program catches need no entry: posix_spawn resets those to their defaults.
  sigset_t defaults;
  std::memset(&defaults, 0xff, sizeof defaults);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGPIPE && sigdelset(&defaults, signal) != 0 && errno != EINVAL) return errno;
  }
  if (const int err = posix_spawnattr_setsigdefault(attributes, &defaults)) return err;
  if (const int err = posix_spawnattr_setsigmask(attributes, &mask)) return err;
  return posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Makes sure children stay waitable: with SIGCHLD ignored or SA_NOCLDWAIT set
// (both survive exec from whoever started us) the kernel reaps them unseen and
// the exit status is lost. Returns 0 or an error number.
int KeepChildrenWaitable() {
  struct sigaction current {};
  if (sigaction(SIGCHLD, nullptr, &current) != 0) return errno;
  if (current.sa_handler != SIG_IGN && (current.sa_flags & SA_NOCLDWAIT) == 0) return 0;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  if (sigemptyset(&action.sa_mask) != 0) return errno;
  return sigaction(SIGCHLD, &action, nullptr) == 0 ? 0 : errno;
}

}  // namespace

std::vector<char*> ChildEnvironment(char* const* env) {
  std::vector<char*> kept;
  std::size_t count = 0;
  while (env[count] != nullptr) ++count;
  std::unordered_set<std::string_view> names;
  // Walking backwards meets each name's last entry first.
  for (std::size_t i = count; i-- > 0;) {
    char* entry = env[i];
    const std::string_view text(entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      if (!text.empty()) kept.push_back(entry);
      continue;
    }
    if (names.insert(text.substr(0, equals)).second) kept.push_back(entry);
  }
  std::reverse(kept.begin(), kept.end());
  kept.push_back(nullptr);
  return kept;
}

std::string SignalDescription(int signal) {
  if (signal > 0 && static_cast<std::size_t>(signal) < kSignalDescriptions.size()) {
    return kSignalDescriptions[static_cast<std::size_t>(signal)];
  }
  return "signal " + std::to_string(signal);
}

util::Status ChildFailure(int wait_status) {
  if (WIFEXITED(wait_status)) {
    const int code = WEXITSTATUS(wait_status);
    if (code == 0) return util::OkStatus();
    return util::Error("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(wait_status)) {
    std::string message = "signal: " + SignalDescription(WTERMSIG(wait_status));
    if (WCOREDUMP(wait_status)) message += " (core dumped)";
    return util::Error(std::move(message));
  }
  return util::Error("unexpected wait status " + std::to_string(wait_status));
}

util::Result<pid_t> SpawnChild(const std::string& path, const std::vector<std::string>& argv,
                               const sigset_t& mask) {
  const auto refused = [&](int err) { return util::SystemError("fork/exec " + path, err); };
  if (const int err = KeepChildrenWaitable()) return refused(err);
  FileActions actions;
  if (actions.status() != 0) return refused(actions.status());
  if (const int err = SetUpDescriptors(actions.get())) return refused(err);
  SpawnAttributes attributes;
  if (attributes.status() != 0) return refused(attributes.status());
  if (const int err = SetUpSignals(attributes.get(), mask)) return refused(err);

  // posix_spawn's vectors are char* const[] for historical reasons; it only reads them.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env = ChildEnvironment(environ);

  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the path is already resolved, and a file the
  // kernel cannot execute must fail with ENOEXEC instead of going to a shell.
  if (const int err = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), args.data(),
                                  env.data())) {
    return refused(err);
  }
  return pid;
}

util::Status AwaitChildEnd(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT keeps the child a zombie: its process id stays taken while a
  // signal may still be passed on to it.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    // A signal handler may interrupt the wait; the child is still ours to wait for.
    if (errno != EINTR) return util::SystemError("wait", errno);
  }
  return util::OkStatus();
}

util::Status WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handler may interrupt the wait; the child is still ours to reap.
    if (errno != EINTR) return util::SystemError("wait", errno);
  }
  return ChildFailure(status);
}

}  // namespace tuvo::cli
