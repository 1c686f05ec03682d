// SignalRelay: each stop signal reaches the child, even before its id is
// known, and the actions and mask it found are back after the run.
#include "cli/signal_relay.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cli/process.h"

namespace tuvo::cli {
namespace {

constexpr int kRelayed[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The exit status of a process whose handler saw the signal.
constexpr int kHandled = 3;

extern "C" void ExitHandled(int) { _exit(kHandled); }

// Sets one signal's action for a scope and puts the previous one back.
class ScopedAction {
 public:
  ScopedAction(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    EXPECT_EQ(sigaction(signal, &action, &saved_), 0);
  }
  ~ScopedAction() { EXPECT_EQ(sigaction(signal_, &saved_, nullptr), 0); }
  ScopedAction(const ScopedAction&) = delete;
  ScopedAction& operator=(const ScopedAction&) = delete;

 private:
  int signal_;
  struct sigaction saved_ {};
};

// Blocks signals in the calling thread for a scope and puts its mask back.
class ScopedBlock {
 public:
  explicit ScopedBlock(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals) sigaddset(&set, signal);
    EXPECT_EQ(pthread_sigmask(SIG_BLOCK, &set, &saved_), 0);
  }
  ~ScopedBlock() { EXPECT_EQ(pthread_sigmask(SIG_SETMASK, &saved_, nullptr), 0); }
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;

 private:
  sigset_t saved_{};
};

sigset_t CurrentMask() {
  sigset_t mask;
  EXPECT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
  return mask;
}

// The signals of mask, as "10 15" for SIGUSR1 and SIGTERM.
std::string Members(const sigset_t& mask) {
  std::string text;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&mask, signal) == 1) text += (text.empty() ? "" : " ") + std::to_string(signal);
  }
  return text;
}

struct sigaction CurrentAction(int signal) {
  struct sigaction action {};
  EXPECT_EQ(sigaction(signal, nullptr, &action), 0);
  return action;
}

// The raw wait status of pid, awaited as the relay needs and then reaped.
int AwaitAndReap(SignalRelay& relay, pid_t pid) {
  EXPECT_TRUE(AwaitChildEnd(pid).ok());
  EXPECT_TRUE(relay.Restore().ok());
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

// The four signals as the test leaves them for the relay to find: one with a
// handler, one ignored, one at its default and blocked, one at its default.
TEST(SignalRelayTest, PutsBackTheActionsAndTheMaskItFound) {
  ScopedAction term(SIGTERM, ExitHandled);
  ScopedAction hangup(SIGHUP, SIG_IGN);
  ScopedAction interrupt(SIGINT, SIG_DFL);
  ScopedAction quit(SIGQUIT, SIG_DFL);
  ScopedBlock blocked({SIGQUIT, SIGUSR1});
  const std::string mask_before = Members(CurrentMask());
  ASSERT_EQ(mask_before, std::to_string(SIGQUIT) + " " + std::to_string(SIGUSR1));

  for (const bool explicit_restore : {true, false}) {
    SCOPED_TRACE(explicit_restore ? "Restore" : "destructor");
    {
      SignalRelay relay;
      ASSERT_TRUE(relay.status().ok());
      EXPECT_EQ(Members(relay.caller_mask()), mask_before);
      // Until the child's id is known, all four wait.
      const sigset_t during = CurrentMask();
      for (int signal : kRelayed) EXPECT_EQ(sigismember(&during, signal), 1) << signal;
      EXPECT_EQ(CurrentAction(SIGHUP).sa_handler, SIG_IGN);

      util::Result<pid_t> pid = SpawnChild("/bin/true", {"true"}, relay.caller_mask());
      ASSERT_TRUE(pid.ok());
      ASSERT_TRUE(relay.Relay(pid.value()).ok());
      // The caller's own block of SIGQUIT holds during the run.
      EXPECT_EQ(Members(CurrentMask()), mask_before);
      EXPECT_TRUE(AwaitChildEnd(pid.value()).ok());
      if (explicit_restore) {
        EXPECT_TRUE(relay.Restore().ok());
      }
      EXPECT_TRUE(WaitChild(pid.value()).ok());
    }
    EXPECT_EQ(Members(CurrentMask()), mask_before);
    EXPECT_EQ(CurrentAction(SIGTERM).sa_handler, ExitHandled);
    EXPECT_EQ(CurrentAction(SIGHUP).sa_handler, SIG_IGN);
    EXPECT_EQ(CurrentAction(SIGINT).sa_handler, SIG_DFL);
    EXPECT_EQ(CurrentAction(SIGQUIT).sa_handler, SIG_DFL);
  }
}

// Each signal reaches the child, also one that arrived while the child was
// being started, before its id was known.
TEST(SignalRelayTest, PassesEachSignalOnToTheChild) {
  // A child ended by SIGQUIT leaves no core file behind.
  rlimit saved_core{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved_core), 0);
  rlimit no_core = saved_core;
  no_core.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  for (const int signal : kRelayed) {
    for (const bool before_relay : {true, false}) {
      SCOPED_TRACE(std::to_string(signal) + (before_relay ? " before Relay" : " after Relay"));
      ScopedAction usual(signal, SIG_DFL);
      SignalRelay relay;
      ASSERT_TRUE(relay.status().ok());
      util::Result<pid_t> pid = SpawnChild("/bin/sleep", {"sleep", "10"}, relay.caller_mask());
      ASSERT_TRUE(pid.ok());
      // raise, not kill: the signal is this thread's, which has it blocked.
      if (before_relay) {
        ASSERT_EQ(raise(signal), 0);
      }
      ASSERT_TRUE(relay.Relay(pid.value()).ok());
      if (!before_relay) {
        ASSERT_EQ(raise(signal), 0);
      }
      const int status = AwaitAndReap(relay, pid.value());
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
  }
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &saved_core), 0);
}

// Runs a child to its end under a relay with the signal's action set to
// handler, then raises the signal; exits 0 if the process survives it.
void RaiseAfterTheRun(int signal, void (*handler)(int)) {
  // A process ended by SIGQUIT leaves no core file behind.
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(10);
  struct sigaction action {};
  action.sa_handler = handler;
  if (sigemptyset(&action.sa_mask) != 0 || sigaction(signal, &action, nullptr) != 0) _exit(11);
  {
    SignalRelay relay;
    if (!relay.status().ok()) _exit(12);
    util::Result<pid_t> pid = SpawnChild("/bin/true", {"true"}, relay.caller_mask());
    if (!pid.ok() || !relay.Relay(pid.value()).ok()) _exit(13);
    if (!AwaitChildEnd(pid.value()).ok() || !relay.Restore().ok()) _exit(14);
    if (!WaitChild(pid.value()).ok()) _exit(15);
  }
  raise(signal);
  _exit(0);
}

TEST(SignalRelayTest, AfterTheRunEachSignalHasItsUsualEffect) {
  struct Case {
    void (*handler)(int);
    std::function<bool(int)> ended;
  };
  for (const int signal : kRelayed) {
    const Case cases[] = {
        {SIG_DFL, testing::KilledBySignal(signal)},
        {ExitHandled, testing::ExitedWithCode(kHandled)},
        {SIG_IGN, testing::ExitedWithCode(0)},
    };
    for (const Case& c : cases) {
      EXPECT_EXIT(RaiseAfterTheRun(signal, c.handler), c.ended, "") << signal;
    }
  }
}

}  // namespace
}  // namespace tuvo::cli
