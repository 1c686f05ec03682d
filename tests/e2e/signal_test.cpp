// The child's signals end to end: what it inherits from tuvo-eval's caller, and
// the stop signals that tuvo-eval passes on to it while it runs.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "harness.h"
#include "signal_sets.h"
#include "tests/common/file_text.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"

namespace tuvo::e2e {
namespace {

using test::kExecuting;
using test::TempDir;

const std::string kTerminated = "tuvo-eval: error: failed running command: signal: terminated\n";

// A shell that ignores SIGHUP, as `trap '' HUP` or nohup leave it, and then
// becomes tuvo-eval with args.
Invocation IgnoringHangup(const std::vector<std::string>& args) {
  Invocation invocation;
  invocation.program = "/bin/sh";
  invocation.args = {"-c", "trap '' HUP; exec \"$0\" \"$@\"", BinaryPath()};
  invocation.args.insert(invocation.args.end(), args.begin(), args.end());
  invocation.env = BaseEnv();
  invocation.timeout_seconds = 20;
  return invocation;
}

// The lines of out that are not log lines: what the child wrote.
std::vector<std::string> PlainLines(const std::string& out) {
  std::vector<std::string> plain;
  for (const std::string& line : Lines(out)) {
    if (!ParseLogLine(line)) plain.push_back(line);
  }
  return plain;
}

// The file's content; empty when there is none.
std::string ReadFile(const std::string& path) { return test::FileText(path).value_or(""); }

// Waits up to 20 s for path to exist; false if it never does.
bool AwaitFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The child of the process pid; -1 unless it has exactly one.
pid_t OnlyChild(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::istringstream children(ReadFile("/proc/" + id + "/task/" + id + "/children"));
  pid_t child = -1;
  pid_t other = -1;
  children >> child >> other;
  return other == -1 ? child : -1;
}

// tuvo-eval custom with a child that records a SIGTERM in DIR/got and then
// ends by it. The child writes its parent's process id to DIR/ready once its
// trap is set; its sleep ends with it, so no process is left holding the
// output pipes.
std::vector<std::string> RecordingTermination(const std::string& dir) {
  return {"--result-location",
          dir + "/missing",
          "custom",
          "--",
          "sh",
          "-c",
          "trap 'echo TERM > \"$1/got\"; kill \"$sleeper\"; trap - TERM; kill -TERM $$' TERM\n"
          "sleep 30 & sleeper=$!\n"
          "echo \"$PPID\" > \"$1/ready.new\" && mv \"$1/ready.new\" \"$1/ready\"\n"
          "wait \"$sleeper\"\n",
          "sh",
          dir};
}

TEST(SignalTest, AHangupTheCallerIgnoresLeavesTheChildRunning) {
  TempDir dir;
  const Outcome outcome =
      e2e::Run(IgnoringHangup({"--result-location", dir.path() + "/missing", "custom", "--", "sh",
                               "-c", "kill -HUP $$; echo survived"}));
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(PlainLines(outcome.out), std::vector<std::string>{"survived"});
}

// The caller blocks SIGUSR1 and ignores SIGHUP; tuvo-eval ignores SIGPIPE for
// itself and blocks its relayed signals while it starts the child.
TEST(SignalTest, ChildGetsTheCallersMaskAndIgnoredSignalsButSigpipeAtItsDefault) {
  TempDir dir;
  Invocation invocation =
      IgnoringHangup({"--result-location", dir.path() + "/missing", "custom", "--", "grep", "-E",
                      "^Sig(Blk|Ign):", "/proc/self/status"});
  invocation.blocked_signals = {SIGUSR1};
  const Outcome outcome = e2e::Run(invocation);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  const SignalSets child = ParseSignalSets(outcome.out);
  ASSERT_TRUE(child.found) << outcome.out;
  EXPECT_TRUE(child.Blocked(SIGUSR1));
  EXPECT_TRUE(child.Ignored(SIGHUP));
  EXPECT_FALSE(child.Ignored(SIGPIPE));
  // Exactly: the caller's mask, and what this test process ignores (which
  // whoever runs the tests may have set) with SIGHUP added, less SIGPIPE and
  // the C library's internal signals.
  EXPECT_EQ(Members(child.blocked), Members(Bit(SIGUSR1)));
  const std::uint64_t ignored =
      (OwnSignalSets().ignored | Bit(SIGHUP)) & ~Bit(SIGPIPE) & ~InternalSignals();
  EXPECT_EQ(Members(child.ignored), Members(ignored));
}

// Runs invocation, a tuvo-eval whose child is RecordingTermination(dir), and
// once the child is ready sends SIGTERM to the process that program_of finds
// from the started process's id (none: program_of reported why). Checks that
// the child got it and the run reported its end by it; returns the outcome.
Outcome ExpectTerminationPassedOn(Invocation invocation, const TempDir& dir,
                                  const std::function<pid_t(pid_t)>& program_of) {
  invocation.env = BaseEnv();
  invocation.timeout_seconds = 45;
  invocation.started_with_pid = [&dir, &program_of](pid_t started) {
    if (!AwaitFile(dir.path() + "/ready")) {
      ADD_FAILURE() << "the child never got ready";
      return;
    }
    const pid_t program = program_of(started);
    if (program > 0) {
      EXPECT_EQ(kill(program, SIGTERM), 0);
    }
  };
  const Outcome outcome = e2e::Run(invocation);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(ReadFile(dir.path() + "/got"), "TERM\n");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, kTerminated);
  return outcome;
}

TEST(SignalTest, TerminationIsPassedOnToTheChildAndReported) {
  TempDir dir;
  Invocation invocation;
  invocation.args = RecordingTermination(dir.path());
  const Outcome outcome =
      ExpectTerminationPassedOn(invocation, dir, [](pid_t program) { return program; });
  EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
}

// The kernel hands a process 1 only the signals it has a handler for; the
// relay is one, so SIGTERM still reaches the child.
TEST(SignalTest, AsProcessOneOfAPidNamespaceTerminationIsPassedOnToo) {
  test::Invocation probe;
  probe.program = "unshare";
  probe.args = {"--pid", "--fork", "true"};
  probe.env = BaseEnv();
  const Outcome probed = test::RunChild(probe);
  if (probed.exit_code != 0) {
    GTEST_SKIP() << "unshare --pid --fork is refused here (it needs CAP_SYS_ADMIN): " << probed.err;
  }
  TempDir dir;
  Invocation invocation;
  invocation.program = "unshare";
  invocation.args = {"--pid", "--fork", BinaryPath()};
  const std::vector<std::string> args = RecordingTermination(dir.path());
  invocation.args.insert(invocation.args.end(), args.begin(), args.end());
  ExpectTerminationPassedOn(invocation, dir, [&dir](pid_t unshare) {
    // tuvo-eval is process 1 inside, and the one child of unshare outside.
    EXPECT_EQ(ReadFile(dir.path() + "/ready"), "1\n");
    const pid_t program = OnlyChild(unshare);
    if (program <= 0) ADD_FAILURE() << "unshare has no single child";
    return program;
  });
}

}  // namespace
}  // namespace tuvo::e2e
