// The log lines: their time form in any zone, their escapes, and whole lines
// from many threads, on a non-blocking stdout and after a failed write.
#include "logging/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/common/log_messages.h"
#include "tests/common/scoped_time_zone.h"

namespace tuvo::logging {
namespace {

// 2025-01-15T08:30:05 UTC.
constexpr time_t kExampleSeconds = 1736929805;

// The attributes reach ComposeLine as a span over the braced list of the call, whose array lives
// until the caller's full expression ends, so the view stays valid throughout.
std::string Line(long nanos, std::string_view message, std::initializer_list<Attr> attrs) {
  std::string out;
  ComposeLine(out, timespec{kExampleSeconds, nanos}, "INFO", message,
              std::span<const Attr>(attrs.begin(), attrs.size()));
  return out;
}

TEST(LoggerTest, ComposesTheDocumentedExampleLine) {
  test::ScopedTimeZone utc("UTC");
  EXPECT_EQ(Line(418273551, test::kExecuting, {{"command", "./run-evals.sh --suite smoke"}}),
            "{\"time\":\"2025-01-15T08:30:05.418273551Z\",\"level\":\"INFO\",\"msg\":\"" +
                test::kExecuting + "\",\"command\":\"./run-evals.sh --suite smoke\"}\n");
}

TEST(LoggerTest, TrimsTrailingZerosOfTheFraction) {
  test::ScopedTimeZone utc("UTC");
  // Only trailing zeros go: 120000000 ns gives ".12", while 1 ns keeps its eight leading zeros,
  // and a fraction of 0 drops the point as well.
  const std::pair<long, std::string> cases[] = {
      {0, "2025-01-15T08:30:05Z"},
      {500000000, "2025-01-15T08:30:05.5Z"},
      {1, "2025-01-15T08:30:05.000000001Z"},
      {120000000, "2025-01-15T08:30:05.12Z"},
  };
  for (const auto& [nanos, expected] : cases) {
    // A fresh string for each case, since AppendRfc3339 adds to what is there.
    std::string out;
    AppendRfc3339(out, timespec{kExampleSeconds, nanos});
    EXPECT_EQ(out, expected);
  }
}

TEST(LoggerTest, WritesTheLocalZoneOffset) {
  // POSIX zone strings count hours west of Greenwich, so their sign is the reverse of the one
  // printed: "<+02>-2" is two hours ahead of UTC and turns 08:30:05 into 10:30:05+02:00.
  const std::pair<const char*, std::string> cases[] = {
      {"<+02>-2", "2025-01-15T10:30:05+02:00"},
      {"<-0530>+5:30", "2025-01-15T03:00:05-05:30"},
      {"", "2025-01-15T08:30:05Z"},
  };
  for (const auto& [zone, expected] : cases) {
    test::ScopedTimeZone scoped(zone);
    std::string out;
    AppendRfc3339(out, timespec{kExampleSeconds, 0});
    EXPECT_EQ(out, expected) << zone;
  }
}

TEST(LoggerTest, EscapesKeysMessagesAndValues) {
  test::ScopedTimeZone utc("UTC");
  EXPECT_EQ(Line(0, "", {{"error", "open /results/summary: no such file or directory"}}),
            "{\"time\":\"2025-01-15T08:30:05Z\",\"level\":\"INFO\",\"msg\":\"\","
            "\"error\":\"open /results/summary: no such file or directory\"}\n");
  EXPECT_EQ(Line(0, "q\"\\\n\r\t\x01\x7f<>&/\xff\xc3\xa9\xe2\x80\xa8", {{"k\n", "\xff"}}),
            "{\"time\":\"2025-01-15T08:30:05Z\",\"level\":\"INFO\",\"msg\":"
            "\"q\\\"\\\\\\n\\r\\t\\u0001\x7f<>&/\\ufffd\xc3\xa9\\u2028\","
            "\"k\\n\":\"\\ufffd\"}\n");
}

TEST(LoggerTest, ReusesItsBufferWithoutLeftovers) {
  test::ScopedTimeZone utc("UTC");
  std::string out;
  ComposeLine(out, timespec{kExampleSeconds, 0}, "INFO", std::string(1024, 'x'), {});
  // The second line is far shorter than the first, so a buffer that was appended to or only partly
  // overwritten would still show x's.
  ComposeLine(out, timespec{kExampleSeconds, 0}, "INFO", "short", {});
  EXPECT_EQ(out, "{\"time\":\"2025-01-15T08:30:05Z\",\"level\":\"INFO\",\"msg\":\"short\"}\n");
}

// Points standard output at a pipe for one test; a thread drains the pipe so
// that writers never block, and Take() returns all that was written.
class CapturedStdout {
 public:
  CapturedStdout() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Kept before dup2 replaces descriptor 1, as Take() needs it to put the old output back.
    saved_ = dup(STDOUT_FILENO);
    EXPECT_EQ(dup2(fds[1], STDOUT_FILENO), STDOUT_FILENO);
    // Leaves descriptor 1 as the one write end here; with this copy open the reader would never
    // see end of file, and the join in Take() would hang.
    close(fds[1]);
    // read_end is captured by value because fds is gone once the constructor returns.
    reader_ = std::thread([this, read_end = fds[0]] {
      char buffer[65536];
      for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;) {
        text_.append(buffer, static_cast<std::size_t>(n));
      }
      close(read_end);
    });
  }
  // Covers a test that returns early from a failed ASSERT: destroying a thread that is still
  // joinable would end the process. After an explicit Take() this does nothing more.
  ~CapturedStdout() { Take(); }

  // Restores standard output and returns all that was written meanwhile.
  std::string Take() {
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);  // drops the last write end, so the reader ends
      close(saved_);
      saved_ = -1;
      reader_.join();
    }
    // The reader appends to text_ without a lock, so it may be read only after the join above.
    return text_;
  }

 private:
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

// The "msg" value of a log line, without decoding escapes.
std::string RawMessage(const std::string& line) {
  // 7 is the length of "msg":" with its quotes. The value is taken to end at the line's last
  // quote, so this suits only lines without attributes after the message.
  const std::size_t start = line.find("\"msg\":\"") + 7;
  return line.substr(start, line.rfind('"') - start);
}

TEST(LoggerTest, LinesFromManyThreadsNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 200;
  // Long lines, beyond the size that a pipe writes atomically by itself.
  const std::string payload(8000, 'p');
  CapturedStdout captured;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the threads run; payload can be shared, as it
    // outlives the joins below.
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i)
        Info("line", {{"thread", std::to_string(t)}, {"p", payload}});
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::string text = captured.Take();
  int lines = 0;
  for (std::size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    const std::string line = text.substr(pos, end - pos);
    ASSERT_EQ(line.rfind("{\"time\":", 0), 0u);
    // The 2 stands for the closing quote and brace; the newline is already cut off. Bytes of
    // another line inside the payload would break the match.
    ASSERT_EQ(line.substr(line.size() - payload.size() - 2), payload + "\"}");
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLinesEach);
}

TEST(LoggerTest, ANonBlockingStdoutStillGetsWholeLines) {
  // 1 MiB is more than a pipe holds by default on Linux (64 KiB), so a non-blocking write can be
  // cut short or refused with EAGAIN midway through the line.
  const std::string payload(1 << 20, 'n');
  std::string text;
  {
    CapturedStdout captured;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    // The flag belongs to the pipe's write end, so the reader thread's read still blocks.
    ASSERT_EQ(fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK), 0);
    Info("big", {{"p", payload}});
    text = captured.Take();
  }
  ASSERT_GT(text.size(), payload.size());
  EXPECT_EQ(text.substr(text.size() - payload.size() - 3), payload + "\"}\n");
}

TEST(LoggerTest, AFailedWriteIsLostAndTheNextLineArrivesWhole) {
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  // Every write to /dev/full fails with ENOSPC.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_EQ(dup2(full, STDOUT_FILENO), STDOUT_FILENO);
  Info("lost", {{"p", std::string(100000, 'f')}});
  // With descriptor 1 closed, the next write fails with EBADF instead, a second kind of failure.
  ASSERT_EQ(close(STDOUT_FILENO), 0);
  Info("lost as well");
  ASSERT_EQ(dup2(saved, STDOUT_FILENO), STDOUT_FILENO);
  close(saved);
  close(full);

  // Created only after the real output is back on descriptor 1, since that is what it saves and
  // later restores.
  CapturedStdout captured;
  Info("after");
  const std::string text = captured.Take();
  // The first newline is also the last character, so no piece of a lost line arrives as a line of
  // its own.
  ASSERT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_EQ(RawMessage(text.substr(0, text.size() - 1)), "after");
}

}  // namespace
}  // namespace tuvo::logging
