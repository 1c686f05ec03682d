// The help screens end to end: which screen each line asks for, the width they
// are laid out for (COLUMNS, a real terminal, the fallback) and failing writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

#include "harness.h"
#include "tests/common/file_text.h"
#include "tests/common/help_screens.h"
#include "tests/common/temp_dir.h"

namespace tuvo::e2e {
namespace {

using test::TempDir;

const std::string kAppScreen = test::ScreenText(test::AppScreenAt80());
const std::string kCustomScreen = test::ScreenText(test::CustomScreenAt80());

// The application screen's description and version help at width 50.
const std::string kDescriptionAt50 =
    "Run LLM evals with various platforms like\nbraintrust, langsmith etc...\n";
// The first line takes 48 columns and quit would bring it to 53, so it moves below, to the column
// where the help text starts.
const std::string kVersionAt50 =
    "      --version    Print version information and\n                   quit\n";

// BaseEnv sets no COLUMNS, so a test controls the width through extra_env and the standard output
// it chooses.
Invocation Help(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
  Invocation invocation;
  invocation.args = std::move(args);
  invocation.env = BaseEnv();
  invocation.env.insert(invocation.env.end(), extra_env.begin(), extra_env.end());
  return invocation;
}

TEST(HelpTest, EachLineGetsTheScreenOfTheDeepestCommand) {
  TempDir dir;
  // Several lines below pass touch with this path, so the file appears if one of them runs the
  // evaluation command.
  const std::string marker = dir.path() + "/ran";
  struct Case {
    std::vector<std::string> args;
    const std::string& screen;
  };
  const Case cases[] = {
      {{"-h"}, kAppScreen},
      {{"--help"}, kAppScreen},
      {{"--help=false"}, kAppScreen},
      {{"--help=YES"}, kAppScreen},
      {{"--version", "--help"}, kAppScreen},
      {{"--help", "--version"}, kAppScreen},
      {{"custom", "--help"}, kCustomScreen},
      {{"--help", "custom"}, kCustomScreen},
      {{"-h", "custom", "touch", marker}, kCustomScreen},
      {{"custom", "touch", marker, "-h"}, kCustomScreen},
      {{"custom", "./run-evals.sh", "-h"}, kCustomScreen},
      {{"custom", "touch", marker, "--result-location", "x", "--help=0"}, kCustomScreen},
  };
  for (const Case& c : cases) {
    // The e2e:: is needed: inside a TEST body, plain Run would find the private member
    // testing::Test::Run.
    const Outcome outcome = e2e::Run(Help(c.args, {"EVALS_RESULT_LOCATION=/tmp/out"}));
    EXPECT_EQ(outcome.exit_code, 0) << c.args[0];
    EXPECT_EQ(outcome.out, c.screen) << c.args[0];
    EXPECT_EQ(outcome.err, "") << c.args[0];
  }
  struct stat info {};
  EXPECT_NE(stat(marker.c_str(), &info), 0) << "the evaluation command ran";

  // Started under another file name, the screens still name tuvo-eval.
  const std::string link = dir.path() + "/renamed";
  ASSERT_EQ(symlink(BinaryPath().c_str(), link.c_str()), 0);
  Invocation renamed = Help({"--help"});
  renamed.program = link;
  EXPECT_EQ(e2e::Run(renamed).out, kAppScreen);
}

TEST(HelpTest, HelpAfterDoubleDashBelongsToTheEvaluationCommand) {
  TempDir dir;
  // Writes its arguments, one per line, to a file next to itself: $0 is the script's own path, so
  // the file is x.args.
  const std::string script =
      dir.WriteFile("x", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n", 0755);
  const Outcome outcome = e2e::Run(Help({"custom", "--", script, "--help"}));
  EXPECT_EQ(outcome.out.find("Usage:"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.err.find("Usage:"), std::string::npos) << outcome.err;
  // The arguments are compared only if the script got to run; the checks for "Usage:" apply either
  // way.
  if (const std::optional<std::string> args = test::FileText(script + ".args")) {
    EXPECT_EQ(*args, "--help\n");
  }
}

// An optional sign and digits within the signed 64-bit range count, with nothing around them: +50
// works as 50, while a leading blank, 80x and +-50 fall back to width 80. The largest value is
// accepted and gives 13 lines, as 120 does; one more falls back. Zero and the lowest value are
// accepted too, with 14 lines instead of the fallback's 15.
TEST(HelpTest, ColumnsSetsTheWidthWhenItIsAWholeInteger) {
  struct Case {
    std::string columns;
    std::string screen_part;  // a part of the application screen at that width
    // Covers the rest of the screen, which screen_part may not: 18 lines at width 50, 15 at 80, 13
    // at 120.
    std::size_t lines;
  };
  const Case cases[] = {
      {"COLUMNS=", kAppScreen, 15},
      {"COLUMNS=abc", kAppScreen, 15},
      {"COLUMNS=80x", kAppScreen, 15},
      {"COLUMNS= 50", kAppScreen, 15},
      {"COLUMNS=9223372036854775808", kAppScreen, 15},
      {"COLUMNS=-9223372036854775809", kAppScreen, 15},
      {"COLUMNS=+-50", kAppScreen, 15},
      {"COLUMNS=+50", kDescriptionAt50, 18},
      {"COLUMNS=50", kVersionAt50, 18},
      {"COLUMNS=120", "      --result-location=\"/results/summary\"    Location", 13},
      {"COLUMNS=9223372036854775807", "      --result-location=\"/results/summary\"    Location",
       13},
      {"COLUMNS=0", "                   Location for file with eval result artifacts ($", 14},
      {"COLUMNS=-9223372036854775808", "\n      --version    Print version information and quit\n",
       14},
  };
  for (const Case& c : cases) {
    // No terminal is set up here, so an unusable COLUMNS leaves only the fallback width.
    const Outcome outcome = e2e::Run(Help({"--help"}, {c.columns}));
    EXPECT_EQ(outcome.exit_code, 0) << c.columns;
    EXPECT_NE(outcome.out.find(c.screen_part), std::string::npos) << c.columns << "\n"
                                                                  << outcome.out;
    EXPECT_EQ(Lines(outcome.out).size(), c.lines) << c.columns;
  }
}

// A pseudo-terminal of the given width, in raw mode so that line feeds arrive
// untranslated; the test keeps both ends open while the program runs.
struct Terminal {
  explicit Terminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int master_fd = -1;
    int slave_fd = -1;
    // EXPECT throughout, as ASSERT does not compile in a constructor.
    EXPECT_EQ(openpty(&master_fd, &slave_fd, nullptr, nullptr, &size), 0);
    master = master_fd;
    slave = slave_fd;
    termios mode{};
    EXPECT_EQ(tcgetattr(slave, &mode), 0);
    cfmakeraw(&mode);
    EXPECT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    // Close-on-exec keeps these two descriptors out of the started program. A duplicate made by
    // dup2 does not carry the flag.
    EXPECT_EQ(fcntl(master, F_SETFD, FD_CLOEXEC), 0);
    EXPECT_EQ(fcntl(slave, F_SETFD, FD_CLOEXEC), 0);
    // The test holds the slave open, so a blocking read of the drained master would wait for ever.
    // Non-blocking, it returns -1, which ends the loop in Output.
    EXPECT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
  }
  ~Terminal() {
    close(master);
    close(slave);
  }
  // A copy would close the same two descriptors a second time.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Everything written to the terminal so far.
  std::string Output() const {
    std::string out;
    char buffer[4096];
    // Reading removes the bytes, so a second call returns only what was written since.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }

  int master = -1;
  int slave = -1;
};

// A usable COLUMNS wins, then the terminal's width, then 80: COLUMNS=80 on a terminal of 50
// columns gives the screen for 80, and so does a terminal that reports 0 columns.
TEST(HelpTest, TerminalWidthAppliesWhenColumnsIsUnsetOrUnusable) {
  struct Case {
    unsigned short terminal_columns;
    std::vector<std::string> env;
    std::string screen_part;
    std::size_t lines;
  };
  const Case cases[] = {
      {50, {}, kDescriptionAt50 + "\n", 18},
      {50, {"COLUMNS=abc"}, kVersionAt50, 18},
      {120, {}, "      --result-location=\"/results/summary\"    Location", 13},
      {50, {"COLUMNS=80"}, kAppScreen, 15},
      {0, {}, kAppScreen, 15},
  };
  for (const Case& c : cases) {
    Terminal terminal(c.terminal_columns);
    Invocation invocation = Help({"--help"}, c.env);
    invocation.stdout_mode = StdoutMode::kFd;
    invocation.stdout_fd = terminal.slave;
    // Nothing reads the terminal during the run, so the whole screen has to fit its buffer.
    const Outcome outcome = e2e::Run(invocation);
    const std::string out = terminal.Output();
    EXPECT_EQ(outcome.exit_code, 0) << c.terminal_columns;
    EXPECT_NE(out.find(c.screen_part), std::string::npos) << c.terminal_columns << "\n" << out;
    EXPECT_EQ(Lines(out).size(), c.lines) << c.terminal_columns;
  }
}

// Writing to a closed descriptor fails with EBADF and to /dev/full with ENOSPC. The message spells
// out which, and names /dev/stdout in both cases.
TEST(HelpTest, AFailedHelpWriteIsACommandLineError) {
  struct Case {
    StdoutMode mode;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {StdoutMode::kClosed, {"--help"}, "write /dev/stdout: bad file descriptor"},
      {StdoutMode::kDevFull, {"--help"}, "write /dev/stdout: no space left on device"},
      {StdoutMode::kDevFull, {"custom", "x", "-h"}, "write /dev/stdout: no space left on device"},
  };
  for (const Case& c : cases) {
    Invocation invocation = Help(c.args);
    invocation.stdout_mode = c.mode;
    const Outcome outcome = e2e::Run(invocation);
    EXPECT_EQ(outcome.exit_code, 1) << c.error;
    // Compared whole, so nothing else, such as a message from trying to run x, may reach standard
    // error.
    EXPECT_EQ(outcome.err, "tuvo-eval: error: " + c.error + "\n");
  }
}

}  // namespace
}  // namespace tuvo::e2e
