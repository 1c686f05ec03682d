// The child's signals end to end: what it inherits from tuvo-eval's caller.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "signal_sets.h"
#include "tests/common/temp_dir.h"

namespace tuvo::e2e {
namespace {

using test::TempDir;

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
    if (!line.starts_with("{\"time\":")) plain.push_back(line);
  }
  return plain;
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

// The caller blocks SIGUSR1 and ignores SIGHUP; tuvo-eval ignores SIGPIPE for itself.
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

}  // namespace
}  // namespace tuvo::e2e
