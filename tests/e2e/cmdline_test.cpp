// The command line end to end: rejections, the version request and the fatal
// report's layout, as a user of the built program sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "tests/common/rejection_cases.h"
#include "tests/common/temp_dir.h"

namespace tuvo::e2e {
namespace {

using test::TempDir;

// Runs the program with exactly these arguments and, by default, the base environment.
Outcome RunArgs(std::vector<std::string> args, std::vector<std::string> env = BaseEnv()) {
  Invocation invocation;
  invocation.args = std::move(args);
  invocation.env = std::move(env);
  return Run(invocation);
}

// The screen the program prints for --help, or for custom --help.
std::string Screen(bool custom) {
  const Outcome help = RunArgs(custom ? std::vector<std::string>{"custom", "--help"}
                                      : std::vector<std::string>{"--help"});
  EXPECT_EQ(help.exit_code, 0);
  return help.out;
}

TEST(CommandLineTest, RejectionsPrintScreenEmptyLineAndOneErrorLine) {
  const std::string app_screen = Screen(false);
  const std::string custom_screen = Screen(true);
  // If both screens were equal, the comparison below could not tell whether a rejection printed
  // the right one.
  ASSERT_NE(app_screen, custom_screen);
  for (const test::RejectionCase& c : test::RejectionCases()) {
    const Outcome outcome = RunArgs(c.args);
    // Names the case in failure messages; the empty list is handled apart because it has no first
    // argument to show.
    const std::string where = c.args.empty() ? "(nothing)" : c.args[0] + "...";
    EXPECT_EQ(outcome.exit_code, 1) << where;
    EXPECT_EQ(outcome.err, "tuvo-eval: error: " + c.message + "\n") << where;
    // The added line feed is the empty line after the screen; comparing the whole output also
    // rules out anything printed beyond it.
    EXPECT_EQ(outcome.out, (c.in_custom ? custom_screen : app_screen) + "\n") << where;
  }
}

TEST(CommandLineTest, RejectedLinesRunNothingAndLogNothing) {
  TempDir dir;
  // The directory is new, so this file can exist only if a rejected line ran its touch command
  // after all. The lines share it, so one that ran would make the later checks fail too.
  const std::string marker = dir.path() + "/ran";
  const std::vector<std::vector<std::string>> lines = {
      {"custom", "touch", marker, "-v"},
      {"custom", "touch", marker, "--", "x"},
      {"custom", "touch", marker, "--result-location"},
      {"--bogus", "custom", "touch", marker},
  };
  for (const auto& args : lines) {
    const Outcome outcome = RunArgs(args);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_TRUE(LogMessages(outcome.out).empty());
    EXPECT_EQ(Lines(outcome.err).size(), 1u);
    struct stat info {};
    // A failing stat is the wanted result: the marker is absent.
    EXPECT_NE(stat(marker.c_str(), &info), 0) << "the command ran for " << args.back();
  }
}

TEST(CommandLineTest, VersionPrintsExactlyTheVersionLine) {
  // The option takes effect before, between and after other arguments, even behind a command. That
  // command would fail in a missing directory, and the empty error output shows no trace of it.
  const std::vector<std::vector<std::string>> lines = {
      {"--version"},
      {"custom", "--version"},
      {"custom", "touch", "/nonexistent/x", "--version"},
      {"--version", "custom", "touch", "/nonexistent/x", "--result-location", "y"},
  };
  for (const auto& args : lines) {
    const Outcome outcome = RunArgs(args);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, "v0.0.1\n");
    EXPECT_EQ(outcome.err, "");
  }
  // With standard output closed the version line cannot be delivered, yet the run must still count
  // as a success.
  const Outcome closed = [] {
    Invocation invocation;
    invocation.args = {"--version"};
    invocation.env = BaseEnv();
    invocation.stdout_mode = StdoutMode::kClosed;
    return e2e::Run(invocation);
  }();
  EXPECT_EQ(closed.exit_code, 0);
}

TEST(CommandLineTest, TheProgramNameIsFixedWhateverThePathSays) {
  TempDir dir;
  const std::string link = dir.path() + "/renamed";
  ASSERT_EQ(symlink(BinaryPath().c_str(), link.c_str()), 0);
  Invocation invocation;
  // An argument the program rejects is the means here: its error line starts with the program
  // name, which must not become "renamed".
  invocation.args = {"run"};
  invocation.env = BaseEnv();
  invocation.program = link;
  const Outcome outcome = e2e::Run(invocation);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "tuvo-eval: error: unexpected argument run\n");
}

}  // namespace
}  // namespace tuvo::e2e
