// RunChild: both outputs and how the child ended, a kill at the timeout, and
// no descriptor left open by a program that cannot start.
#include "tests/common/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <system_error>

namespace tuvo::test {
namespace {

Invocation Shell(const std::string& script) {
  Invocation invocation;
  invocation.program = "/bin/sh";
  invocation.args = {"-c", script};
  // This is the child's whole environment, so without PATH here nothing would be passed on from
  // the test process.
  invocation.env = {"PATH=/usr/bin:/bin"};
  return invocation;
}

// How many descriptors the test process has open.
std::size_t OpenDescriptors() {
  // Listing the directory opens a descriptor of its own, which adds the same one to both counts
  // compared.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(RunChildTest, CollectsBothOutputsAndTellsHowTheChildEnded) {
  Outcome outcome = RunChild(Shell("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(outcome.out, "out\n");
  EXPECT_EQ(outcome.err, "err\n");
  EXPECT_EQ(outcome.exit_code, 3);
  EXPECT_EQ(outcome.signal, 0);

  outcome = RunChild(Shell("kill -TERM $$"));
  EXPECT_EQ(outcome.exit_code, -1);
  EXPECT_EQ(outcome.signal, SIGTERM);
  EXPECT_FALSE(outcome.timed_out);
}

TEST(RunChildTest, KillsAChildThatOutlivesItsTimeout) {
  // exec puts sleep in the shell's own process, so the SIGKILL ends sleep itself and leaves no
  // orphan.
  Invocation invocation = Shell("echo started; exec sleep 60");
  invocation.timeout_seconds = 1;
  const Outcome outcome = RunChild(invocation);
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_EQ(outcome.signal, SIGKILL);
  EXPECT_EQ(outcome.out, "started\n");
}

TEST(RunChildTest, AProgramThatCannotStartThrowsAndLeavesNoDescriptorOpen) {
  const std::size_t before = OpenDescriptors();
  Invocation invocation = Shell("true");
  invocation.program = "/nonexistent/program";
  // The stdin pipe adds two more descriptors that the failure path has to close.
  invocation.stdin_open_pipe = true;
  EXPECT_THROW(RunChild(invocation), std::system_error);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace tuvo::test
