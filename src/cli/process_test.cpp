// The child process: how its end is described, its environment's names kept
// once, and waiting for it when SIGCHLD was ignored or a signal interrupts.
#include "cli/process.h"

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace tuvo::cli {
namespace {

std::string Describe(const util::Status& status) {
  return status.ok() ? "ok" : status.error().message();
}

// The calling thread's signal mask, for a child that starts with it.
sigset_t CurrentMask() {
  sigset_t mask;
  EXPECT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
  return mask;
}

TEST(ProcessTest, SignalDescriptionsCoverTheTableAndBeyond) {
  const std::pair<int, std::string> cases[] = {
      {1, "hangup"},     {9, "killed"},     {16, "stack fault"}, {31, "bad system call"},
      {32, "signal 32"}, {64, "signal 64"}, {0, "signal 0"},
  };
  for (const auto& [signal, expected] : cases) EXPECT_EQ(SignalDescription(signal), expected);
}

TEST(ProcessTest, ChildFailureNamesExitStatusOrSignal) {
  // W_EXITCODE puts the exit status above the low eight bits and the signal into the low ones, so
  // W_EXITCODE(3, 0) is 0x300; the core flag is a bit of its own and is ORed in.
  const std::pair<int, std::string> cases[] = {
      {W_EXITCODE(0, 0), "ok"},
      {W_EXITCODE(3, 0), "exit status 3"},
      {W_EXITCODE(255, 0), "exit status 255"},
      {W_EXITCODE(0, SIGKILL), "signal: killed"},
      {W_EXITCODE(0, SIGABRT) | WCOREFLAG, "signal: aborted (core dumped)"},
      {W_EXITCODE(0, 40), "signal: signal 40"},
  };
  for (const auto& [status, expected] : cases) EXPECT_EQ(Describe(ChildFailure(status)), expected);
}

TEST(ProcessTest, ChildEnvironmentKeepsTheLastValueOfEachName) {
  using Env = std::vector<std::string>;
  // A name ends at the first "=", so "A=1=2" and "A=3=4" share the name A. The empty name counts
  // as well: "=x" gives way to "=y", while "junk", having no "=", is kept twice.
  const std::pair<Env, Env> cases[] = {
      {{}, {}},
      {{"A=1", "B=2", "A=3"}, {"B=2", "A=3"}},
      {{"A=1", "A="}, {"A="}},
      {{"A=1=2", "A=3=4"}, {"A=3=4"}},
      {{"AB=1", "A=2", "a=3"}, {"AB=1", "A=2", "a=3"}},
      {{"junk", "", "A=1", "junk"}, {"junk", "A=1", "junk"}},
      {{"=x", "B=1", "=y"}, {"B=1", "=y"}},
  };
  for (const auto& [input, expected] : cases) {
    // The result points into these strings, so they must outlive kept and not be changed
    // meanwhile.
    std::vector<std::string> storage = input;
    std::vector<char*> env;
    for (std::string& entry : storage) env.push_back(entry.data());
    env.push_back(nullptr);
    const std::vector<char*> kept = ChildEnvironment(env.data());
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), nullptr);
    EXPECT_EQ(Env(kept.begin(), kept.end() - 1), expected);
  }
}

// The exit status must not be lost when whoever started us left SIGCHLD ignored.
TEST(ProcessTest, WaitsForTheChildWhenSigchldWasIgnored) {
  // Either setting makes the kernel discard an ended child's status, and a plain wait then fails
  // with ECHILD.
  struct Disposition {
    void (*handler)(int);
    int flags;
  };
  const Disposition dispositions[] = {{SIG_IGN, 0}, {SIG_DFL, SA_NOCLDWAIT}};
  for (const Disposition& disposition : dispositions) {
    struct sigaction action {};
    struct sigaction saved {};
    action.sa_handler = disposition.handler;
    action.sa_flags = disposition.flags;
    ASSERT_EQ(sigaction(SIGCHLD, &action, &saved), 0);
    util::Result<pid_t> pid = SpawnChild("/bin/sh", {"sh", "-c", "exit 3"}, CurrentMask());
    // Held as text and compared only once SIGCHLD is back, so that a failed spawn does not skip
    // the restoring.
    const std::string outcome = pid.ok() ? Describe(WaitChild(pid.value())) : pid.error().message();
    ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
    EXPECT_EQ(outcome, "exit status 3");
  }
}

extern "C" void IgnoreAlarm(int) {}

// The child stays a zombie, its id taken, until WaitChild reaps it, also when
// a signal handler interrupts the wait.
TEST(ProcessTest, AwaitChildEndLeavesTheChildForWaitChild) {
  struct sigaction action {};
  struct sigaction saved {};
  action.sa_handler = IgnoreAlarm;  // no SA_RESTART: the wait fails with EINTR
  ASSERT_EQ(sigemptyset(&action.sa_mask), 0);
  ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
  const std::pair<const char*, std::string> cases[] = {
      {"exit 3", "exit status 3"},
      {"kill -TERM $$", "signal: terminated"},
      {"sleep 0.3", "ok"},
  };
  for (const auto& [script, expected] : cases) {
    util::Result<pid_t> pid = SpawnChild("/bin/sh", {"sh", "-c", script}, CurrentMask());
    ASSERT_TRUE(pid.ok());
    // Fires while the sleeping child runs, after the quicker ones have ended.
    itimerval interrupt{};
    interrupt.it_value.tv_usec = 50'000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &interrupt, nullptr), 0);
    EXPECT_EQ(Describe(AwaitChildEnd(pid.value())), "ok") << script;
    // With WNOHANG the call also returns 0 when no child has ended, leaving si_pid at 0; the check
    // of si_pid is therefore what shows a zombie. WNOWAIT leaves it for WaitChild.
    siginfo_t info{};
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid.value()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, pid.value()) << script;
    EXPECT_EQ(Describe(WaitChild(pid.value())), expected) << script;
  }
  // A zero time disarms the timer. This comes before the old action returns, because SIGALRM at
  // its default would end the process.
  const itimerval off{};
  ASSERT_EQ(setitimer(ITIMER_REAL, &off, nullptr), 0);
  ASSERT_EQ(sigaction(SIGALRM, &saved, nullptr), 0);
}

}  // namespace
}  // namespace tuvo::cli
