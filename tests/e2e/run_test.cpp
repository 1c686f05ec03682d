// The custom command end to end: the child it starts, the input, descriptors
// and environment it inherits (its signals are signal_test.cpp's), how its end
// is reported, and what becomes of the summary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "harness.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"

namespace tuvo::e2e {
namespace {

using test::kExecuting;
using test::kNoToken;
using test::kReadFailed;
using test::TempDir;

// As wide as "tuvo-eval: error: ", which is 18 characters. A line break inside an error message is
// followed by this indent, so the text lines up under its first line.
const std::string kIndent(18, ' ');

// BaseEnv with PATH set to path, or without PATH when path is null.
std::vector<std::string> WithPath(const char* path) {
  std::vector<std::string> env;
  for (const std::string& entry : BaseEnv()) {
    // rfind with position 0 looks only at the start of the entry, so a variable that merely
    // contains "PATH=" further on is kept. The new value takes the old one's place and the order
    // stays the same.
    if (entry.rfind("PATH=", 0) == 0) {
      if (path != nullptr) env.push_back(std::string("PATH=") + path);
    } else {
      env.push_back(entry);
    }
  }
  return env;
}

// Words are joined by single spaces without quoting, as the logged command is. An empty last word
// leaves a trailing space: {"sh", "a b", ""} becomes "sh a b ".
std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i > 0 ? " " : "") + words[i];
  return text;
}

// Standard output line by line, each JSON log line shown as "{msg}".
std::vector<std::string> Shown(const std::string& out) {
  std::vector<std::string> shown;
  for (const std::string& line : Lines(out)) {
    const std::optional<LogRecord> record = ParseLogLine(line);
    // A line that does not parse as a log record is taken as the child's own output and kept as it
    // is.
    shown.push_back(record ? "{" + (*record)["msg"].get<std::string>() + "}" : line);
  }
  return shown;
}

// One command and all that its run must show. Both output streams are compared in full, so an
// unexpected extra line fails the case.
struct ChildCase {
  std::vector<std::string> cmd;
  std::vector<std::string> env;
  std::vector<std::string> out;  // standard output, log lines shown as "{msg}"
  std::string err;
  int exit_code;
};

// Every failure of the child, whether an exit status, a signal or a command that could not start,
// ends in exit code 1. The child's own status, such as 3 or 255, appears only in the message. The
// kExecuting record is expected even where nothing could be started.
TEST(RunTest, ReportsHowTheChildEnded) {
  TempDir dir;
  dir.WriteFile("run", "#!/bin/sh\necho ran from cwd\n", 0755);
  std::filesystem::create_directory(dir.path() + "/bin");
  dir.WriteFile("bin/run", "#!/bin/sh\necho ran from bin\n", 0755);
  // Without an execute bit, starting this file fails with "permission denied".
  dir.WriteFile("run.sh", "#!/bin/sh\necho not executable\n", 0644);
  // Executable but without a "#!" line, so the kernel refuses it with "exec format error". The
  // expected error shows that no shell is tried in its place.
  dir.WriteFile("plain.sh", "echo no interpreter line\n", 0755);
  // An existing summary proves that a failed child stops before the read.
  const std::string summary = dir.WriteFile("summary", "<p>never read</p>");
  // Never created, so reading it as the summary fails.
  const std::string missing = dir.path() + "/missing";
  const std::string failed = "tuvo-eval: error: failed running command: ";
  // The current directory comes first here, and "run" exists both there and in bin. The expected
  // error shows that the search stops at the relative match and does not go on to bin. With bin
  // listed first, the same command runs. The case below skips the five characters of "PATH=",
  // since WithPath adds them itself.
  const std::string bin_path = "PATH=.:/usr/bin:" + dir.path() + "/bin";

  // The printf case repeats its format for each argument, so "[a b]" and "[]" show that spaces and
  // empty arguments survive unsplit. Where the child writes to standard error before failing, its
  // text comes ahead of the error message.
  const ChildCase cases[] = {
      {{"sh", "-c", "echo out; echo err >&2"},
       BaseEnv(),
       {"{" + kExecuting + "}", "out", "{" + kReadFailed + "}"},
       "err\n",
       0},
      {{"sh", "-c", "printf '[%s]\\n' \"$@\"", "sh", "a b", ""},
       BaseEnv(),
       {"{" + kExecuting + "}", "[a b]", "[]", "{" + kReadFailed + "}"},
       "",
       0},
      {{"sh", "-c", "exit 3"}, BaseEnv(), {"{" + kExecuting + "}"}, failed + "exit status 3\n", 1},
      {{"sh", "-c", "echo partial; echo oops >&2; exit 255"},
       BaseEnv(),
       {"{" + kExecuting + "}", "partial"},
       "oops\n" + failed + "exit status 255\n",
       1},
      {{"sh", "-c", "kill -9 $$"},
       BaseEnv(),
       {"{" + kExecuting + "}"},
       failed + "signal: killed\n",
       1},
      {{"sh", "-c", "kill -TERM $$"},
       BaseEnv(),
       {"{" + kExecuting + "}"},
       failed + "signal: terminated\n",
       1},
      {{"no-such-tool", "x"},
       BaseEnv(),
       {"{" + kExecuting + "}"},
       failed + "exec: \"no-such-tool\": executable file not found in $PATH\n",
       1},
      {{"sh", "-c", "exit 0"},
       WithPath(nullptr),
       {"{" + kExecuting + "}"},
       failed + "exec: \"sh\": executable file not found in $PATH\n",
       1},
      {{"sh", "-c", "exit 0"},
       WithPath(""),
       {"{" + kExecuting + "}"},
       failed + "exec: \"sh\": executable file not found in $PATH\n",
       1},
      {{"run"},
       WithPath(bin_path.c_str() + 5),
       {"{" + kExecuting + "}"},
       failed + "exec: \"run\": cannot run executable found relative to current directory\n",
       1},
      {{"run"},
       WithPath((dir.path() + "/bin:.").c_str()),
       {"{" + kExecuting + "}", "ran from bin", "{" + kReadFailed + "}"},
       "",
       0},
      {{""}, BaseEnv(), {"{" + kExecuting + "}"}, failed + "exec: no command\n", 1},
      {{"./run.sh"},
       BaseEnv(),
       {"{" + kExecuting + "}"},
       failed + "fork/exec ./run.sh: permission denied\n",
       1},
      {{"./plain.sh"},
       BaseEnv(),
       {"{" + kExecuting + "}"},
       failed + "fork/exec ./plain.sh: exec format error\n",
       1},
      {{"./no\nsuch", "arg"},
       BaseEnv(),
       {"{" + kExecuting + "}"},
       failed + "fork/exec ./no\n" + kIndent + "such: no such file or directory\n",
       1},
  };
  for (const ChildCase& c : cases) {
    const bool succeeds = c.exit_code == 0;
    // A child that succeeds gets the path that does not exist: the kReadFailed record then proves
    // that the read was tried, and the exit code stays 0 all the same. The last argument is the
    // working directory that "./run.sh" and "." refer to.
    const Outcome outcome = RunCustom(c.cmd, succeeds ? missing : summary, c.env, dir.path());
    const std::string where = Join(c.cmd);
    EXPECT_FALSE(outcome.timed_out) << where;
    EXPECT_EQ(outcome.exit_code, c.exit_code) << where;
    EXPECT_EQ(Shown(outcome.out), c.out) << where;
    EXPECT_EQ(outcome.err, c.err) << where;
    // LogValue gives an optional, so a log without the command fails this comparison too.
    EXPECT_EQ(LogValue(outcome.out, kExecuting, "command"), where);
  }
}

TEST(RunTest, ChildGetsNullInputAndNoOtherDescriptor) {
  TempDir dir;
  // Descriptors without FD_CLOEXEC that tuvo-eval itself inherits.
  int pipe_fds[2];
  // Opened close-on-exec, so these descriptors do not reach a started program on their own;
  // inherited_fds is what hands them on.
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  Invocation invocation;
  // cat would wait for ever on tuvo-eval's own open stdin pipe; ls opens one
  // descriptor of its own (3) to read the directory.
  invocation.args = {"--result-location",
                     dir.path() + "/missing",
                     "custom",
                     "--",
                     "sh",
                     "-c",
                     "cat; readlink /proc/self/fd/0; ls /proc/self/fd | tr '\\n' ' '; echo"};
  invocation.env = BaseEnv();
  invocation.stdin_open_pipe = true;
  invocation.inherited_fds = {pipe_fds[0], pipe_fds[1], null_fd};
  // Turns a cat that never sees end of file into a timed_out failure instead of a test that hangs.
  invocation.timeout_seconds = 20;
  const Outcome outcome = e2e::Run(invocation);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(null_fd);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 0);
  // tr turns the newlines of ls into spaces, hence the trailing one. A descriptor leaked to the
  // child would add a further number to the list.
  const std::vector<std::string> expected = {"{" + kExecuting + "}", "/dev/null", "0 1 2 3 ",
                                             "{" + kReadFailed + "}"};
  EXPECT_EQ(Shown(outcome.out), expected);
}

TEST(RunTest, ChildGetsEachVariableOnceWithItsLastValue) {
  TempDir dir;
  std::vector<std::string> env = BaseEnv();
  // DUP is given twice with ONCE between the two, so that the result shows both which value wins
  // and which position it takes.
  env.insert(env.end(), {"DUP=first", "ONCE=1", "DUP=last", "TZ=UTC"});
  // env is run directly, because a shell in between could add variables of its own to the list.
  const Outcome outcome = RunCustom({"env"}, dir.path() + "/missing", env);
  EXPECT_EQ(outcome.exit_code, 0);
  // DUP=last stands after ONCE=1, at the place of its last occurrence. The exact comparison also
  // rules out variables added on the way to the child.
  const std::vector<std::string> expected = {
      "{" + kExecuting + "}", "PATH=/usr/bin:/bin", "LC_ALL=C", "ONCE=1", "DUP=last", "TZ=UTC",
      "{" + kReadFailed + "}"};
  EXPECT_EQ(Shown(outcome.out), expected);
}

TEST(RunTest, FailedWritesToStandardOutputDoNotChangeTheExitStatus) {
  TempDir dir;
  const std::string missing = dir.path() + "/missing";
  struct Case {
    StdoutMode mode;
    std::vector<std::string> cmd;
    int exit_code;
    std::string err;
  };
  // The log records go to standard output and are lost in these cases, yet standard error stays
  // empty when the child succeeds. In the echo case the shell's own complaint about the failed
  // write is sent to /dev/null to keep it so. The last case shows that a real failure of the child
  // is still reported and still gives 1.
  const Case cases[] = {
      {StdoutMode::kClosed, {"true"}, 0, ""},
      {StdoutMode::kDevFull, {"true"}, 0, ""},
      {StdoutMode::kDevFull, {"sh", "-c", "echo lost 2>/dev/null; exit 0"}, 0, ""},
      {StdoutMode::kClosed,
       {"sh", "-c", "exit 3"},
       1,
       "tuvo-eval: error: failed running command: exit status 3\n"},
  };
  for (const Case& c : cases) {
    Invocation invocation;
    invocation.args = {"--result-location", missing, "custom", "--"};
    invocation.args.insert(invocation.args.end(), c.cmd.begin(), c.cmd.end());
    invocation.env = BaseEnv();
    invocation.stdout_mode = c.mode;
    const Outcome outcome = e2e::Run(invocation);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << Join(c.cmd);
    EXPECT_EQ(outcome.err, c.err) << Join(c.cmd);
  }
}

TEST(RunTest, HandsOnAnyNonEmptySummary) {
  TempDir dir;
  // A directory can be opened but not read, so its error begins with "read" where a path that does
  // not exist gives "open".
  std::filesystem::create_directory(dir.path() + "/folder");
  const std::string newline = dir.WriteFile("newline", "\n");
  const std::string empty = dir.WriteFile("empty", "");
  // Only the path is set up here; the child itself creates the file through the variable it
  // inherits.
  const std::string written = dir.path() + "/written.html";
  struct Case {
    std::vector<std::string> args;  // before "custom"
    std::vector<std::string> env;
    std::vector<std::string> cmd;
    std::vector<std::string> messages;
    std::string error;  // the read-failure line's error, if any
  };
  std::vector<std::string> env_location = BaseEnv();
  env_location.push_back("EVALS_RESULT_LOCATION=" + written);
  std::vector<std::string> env_empty_location = BaseEnv();
  env_empty_location.push_back("EVALS_RESULT_LOCATION=");
  // A single newline already counts as content and leads to kNoToken, while an empty file ends the
  // run quietly after kExecuting. The location comes from the option or, without it, from
  // EVALS_RESULT_LOCATION. A failed read is only logged and does not change the exit code.
  const Case cases[] = {
      {{"--result-location", newline}, BaseEnv(), {"true"}, {kExecuting, kNoToken}, ""},
      {{"--result-location", empty}, BaseEnv(), {"true"}, {kExecuting}, ""},
      {{},
       env_location,
       {"sh", "-c", "printf '<p>ok</p>' > \"$EVALS_RESULT_LOCATION\""},
       {kExecuting, kNoToken},
       ""},
      {{"--result-location", dir.path() + "/folder"},
       BaseEnv(),
       {"true"},
       {kExecuting, kReadFailed},
       "read " + dir.path() + "/folder: is a directory"},
      {{"--result-location="},
       BaseEnv(),
       {"true"},
       {kExecuting, kReadFailed},
       "open : no such file or directory"},
      {{},
       env_empty_location,
       {"true"},
       {kExecuting, kReadFailed},
       "open : no such file or directory"},
  };
  for (const Case& c : cases) {
    Invocation invocation;
    invocation.args = c.args;
    invocation.args.insert(invocation.args.end(), {"custom", "--"});
    invocation.args.insert(invocation.args.end(), c.cmd.begin(), c.cmd.end());
    invocation.env = c.env;
    const Outcome outcome = e2e::Run(invocation);
    const std::string where = Join(invocation.args);
    EXPECT_EQ(outcome.exit_code, 0) << where;
    EXPECT_EQ(outcome.err, "") << where;
    EXPECT_EQ(LogMessages(outcome.out), c.messages) << where;
    // A run without a kReadFailed record yields "" here, so the cases that expect no error go
    // through the same check.
    EXPECT_EQ(LogValue(outcome.out, kReadFailed, "error").value_or(""), c.error) << where;
  }
}

}  // namespace
}  // namespace tuvo::e2e
