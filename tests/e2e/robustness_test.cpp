// Unusual but real situations around the child and the summary: none may hang
// the job, crash the program or lose what the evaluation wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "harness.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"

namespace tuvo::e2e {
namespace {

using test::kExecuting;
using test::kNoToken;
using test::TempDir;

// A shell redirection into a FIFO blocks until someone opens the other end for reading. The
// background writer therefore waits while the shell exits with 0, and the text arrives only when
// the summary is read.
TEST(RobustnessTest, ASummaryThatIsAFifoIsReadToItsEnd) {
  TempDir dir;
  const std::string fifo = dir.path() + "/summary";
  // The FIFO has to exist before the shell runs, because the redirection would otherwise create a
  // regular file and the test would check nothing special.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer outlives the child and feeds the FIFO once tuvo-eval opens it.
  const Outcome outcome = RunCustom(
      {"/bin/sh", "-c", "(printf '<b>from a fifo</b>' > \"$0\") >/dev/null 2>&1 & exit 0", fifo},
      fifo);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  // kNoToken follows only a summary that was read and was not empty, so it proves that the
  // writer's text came through.
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kNoToken}));
}

TEST(RobustnessTest, AChildThatClosesItsOutputEarlyLeavesOursOpen) {
  TempDir dir;
  const std::string summary = dir.WriteFile("summary", "<p>done</p>");
  const Outcome outcome =
      RunCustom({"/bin/sh", "-c", "echo before; exec >&-; echo after >&2; exit 0"}, summary);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "after\n");
  const std::vector<std::string> lines = Lines(outcome.out);
  // The three lines are the kExecuting record, the child's "before" and the kNoToken record. The
  // last one is written after the child closed its own copy of standard output. The assertion also
  // guards the index below.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "before");
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kNoToken}));
}

// The sleep inherits the shell's standard output and holds it for 20 seconds after the shell is
// gone. A run that waited for end of file there would take at least that long, so the 15-second
// bound tells the two behaviours apart.
TEST(RobustnessTest, AGrandchildHoldingStdoutDoesNotKeepTheJobWaiting) {
  TempDir dir;
  const std::string summary = dir.WriteFile("summary", "");
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = RunCustom({"/bin/sh", "-c", "sleep 20 & echo started"}, summary);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_LT(elapsed, std::chrono::seconds(15));
  EXPECT_NE(outcome.out.find("started\n"), std::string::npos);
}

TEST(RobustnessTest, AnArgumentListNearTheSystemLimitReachesTheChild) {
  TempDir dir;
  const std::string summary = dir.WriteFile("summary", "");
  // Most of ARG_MAX in arguments of 1 KiB, leaving room for the environment
  // and for the "custom --" that the child does not get.
  const long arg_max = sysconf(_SC_ARG_MAX);
  ASSERT_GT(arg_max, 0);
  // With an ARG_MAX of 2097152 this gives 1887436 / 1032 = 1828 arguments.
  const std::size_t count = static_cast<std::size_t>(arg_max) * 9 / 10 / 1032;
  // The final "sh" becomes $0, so $# counts only the arguments appended below.
  std::vector<std::string> cmd = {"/bin/sh", "-c", "echo $#", "sh"};
  for (std::size_t i = 0; i < count; ++i) cmd.push_back(std::string(1024, 'a' + i % 26));
  const Outcome outcome = RunCustom(cmd, summary);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err.substr(0, 200);
  // The newlines on both sides make the count match a whole line and not the tail of a longer
  // number.
  EXPECT_NE(outcome.out.find("\n" + std::to_string(count) + "\n"), std::string::npos)
      << outcome.out.size() << " " << outcome.out.substr(0, 120) << outcome.err.substr(0, 300);
  const std::string command = LogValue(outcome.out, kExecuting, "command").value_or("");
  // Each argument adds its 1024 characters and the space that joins it, hence 1025. The equality
  // also shows that the log holds the whole command, uncut.
  EXPECT_EQ(command.size(), std::string("/bin/sh -c echo $# sh").size() + count * 1025);
}

TEST(RobustnessTest, ThousandsOfVariablesAllReachTheChild) {
  TempDir dir;
  const std::string summary = dir.WriteFile("summary", "");
  std::vector<std::string> env = BaseEnv();
  for (int i = 0; i < 5000; ++i)
    env.push_back("MANY_" + std::to_string(i) + "=" + std::to_string(i));
  // MANY_7 now occurs twice, first as 7 and then as last, which makes 5001 entries with 5000
  // distinct names.
  env.push_back("MANY_7=last");
  const Outcome outcome =
      RunCustom({"/bin/sh", "-c", "env | grep -c '^MANY_'; echo \"$MANY_7\""}, summary, env);
  EXPECT_EQ(outcome.exit_code, 0);
  // A count of 5001 would mean that the duplicate was passed on, and a 7 on the second line that
  // the first value won.
  EXPECT_NE(outcome.out.find("\n5000\nlast\n"), std::string::npos) << outcome.out.substr(0, 300);
}

}  // namespace
}  // namespace tuvo::e2e
