// Standard output and standard error as a CI runner may hand them over:
// non-blocking pipes, already full when the program starts and read slowly.
// The program must wait for room rather than lose or reorder what it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "harness.h"
#include "tests/common/system_error.h"

namespace tuvo::e2e {
namespace {

using test::CheckCall;

// A pipe whose write end is non-blocking and full of one filler byte, with a
// reader that drains it in small pieces with short pauses once started.
class FullPipe {
 public:
  explicit FullPipe(char filler) : filler_(filler) {
    int fds[2];
    CheckCall(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    // O_NONBLOCK belongs to the open file description, which the program's
    // copy of the descriptor shares: the program inherits it.
    const int flags = fcntl(write_fd_, F_GETFL);
    CheckCall(flags >= 0 && fcntl(write_fd_, F_SETFL, flags | O_NONBLOCK) == 0, "fcntl");
    // Whole pages first, then single bytes into whatever room is left.
    const std::string block(4096, filler);
    for (const std::size_t size : {block.size(), std::size_t{1}}) {
      for (;;) {
        const ssize_t n = write(write_fd_, block.data(), size);
        if (n > 0) {
          filled_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
          break;
        } else {
          CheckCall(n < 0 && errno == EINTR, "write");
        }
      }
    }
  }
  ~FullPipe() {
    Finish();
    close(read_fd_);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  int write_fd() const { return write_fd_; }
  // The filler the pipe held before the program wrote.
  std::string filler() const { return std::string(filled_, filler_); }

  // Starts the slow reader.
  void StartReader() {
    reader_ = std::thread([this] {
      char piece[256];
      for (;;) {
        const ssize_t n = read(read_fd_, piece, sizeof piece);
        if (n > 0) {
          read_.append(piece, static_cast<std::size_t>(n));
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (n == 0 || errno != EINTR) {
          return;
        }
      }
    });
  }

  // Closes the write end and returns all that was read, once the reader has
  // reached the end of the pipe.
  std::string Finish() {
    if (write_fd_ >= 0) close(write_fd_);
    write_fd_ = -1;
    if (reader_.joinable()) reader_.join();
    return read_;
  }

 private:
  char filler_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::size_t filled_ = 0;
  std::string read_;
  std::thread reader_;
};

TEST(NonBlockingOutputTest, FullPipesGetTheWholeHelpAndFatalReportInOrder) {
  Invocation help;
  help.args = {"--help"};
  help.env = BaseEnv();
  const std::string screen = e2e::Run(help).out;
  ASSERT_TRUE(screen.starts_with("Usage: tuvo-eval")) << screen;

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, screen, ""},
      {{"--bogus"}, 1, screen + "\n", "tuvo-eval: error: unknown flag --bogus\n"},
  };
  for (const Case& c : cases) {
    FullPipe out('o');
    FullPipe err('e');
    Invocation invocation;
    invocation.args = c.args;
    invocation.env = BaseEnv();
    invocation.stdout_mode = StdoutMode::kFd;
    invocation.stdout_fd = out.write_fd();
    invocation.stderr_fd = err.write_fd();
    invocation.started = [&out, &err] {
      out.StartReader();
      err.StartReader();
    };
    const Outcome outcome = e2e::Run(invocation);
    const std::string out_text = out.Finish();
    const std::string err_text = err.Finish();
    EXPECT_FALSE(outcome.timed_out) << c.args[0];
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.args[0];
    // The filler comes first and whole, then exactly what the program wrote.
    ASSERT_GE(out_text.size(), out.filler().size()) << c.args[0];
    EXPECT_TRUE(out_text.starts_with(out.filler())) << c.args[0];
    EXPECT_EQ(out_text.substr(out.filler().size()), c.out) << c.args[0];
    ASSERT_GE(err_text.size(), err.filler().size()) << c.args[0];
    EXPECT_TRUE(err_text.starts_with(err.filler())) << c.args[0];
    EXPECT_EQ(err_text.substr(err.filler().size()), c.err) << c.args[0];
  }
}

}  // namespace
}  // namespace tuvo::e2e
