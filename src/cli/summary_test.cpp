// ReadWholeFile: content or the failing step, files whose size is wrong or
// larger than memory, and a FIFO read until its writer closes.
#include "cli/summary.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/common/out_of_memory.h"
#include "tests/common/temp_dir.h"

namespace tuvo::cli {
namespace {

// Gives each test a temporary directory of its own and turns a result into text that can be
// compared.
class ReadWholeFileTest : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    return temp_.WriteFile(name, content);
  }

  // Folds content and error into one string, so a table row needs a single expected value; the
  // "error: " prefix marks a failure.
  static std::string Outcome(const util::Result<std::string>& read) {
    return read.ok() ? read.value() : "error: " + read.error().message();
  }

  test::TempDir temp_{"summary"};
  // Must stay declared after temp_, since members are initialised in declaration order and this
  // one reads it.
  const std::string dir_ = temp_.path();
};

// Reads path with the address space limited to 1 GiB and exits 0 when the
// outcome is expected, printing it on standard error.
[[noreturn]] void ExitWithReadInSmallAddressSpace(const std::string& path,
                                                  const std::string& expected) {
  // The hard limit drops too and an unprivileged process cannot raise it again, so this belongs in
  // a child process.
  const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
  // Status 2 tells a failed setup from an unexpected outcome, which exits with 1.
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  const util::Result<std::string> read = ReadWholeFile(path);
  const std::string outcome = read.ok() ? "read " + std::to_string(read.value().size()) + " bytes"
                                        : "error: " + read.error().message();
  std::fprintf(stderr, "%s\n", outcome.c_str());
  std::_Exit(outcome == expected ? 0 : 1);
}

TEST_F(ReadWholeFileTest, ReadsContentOrNamesTheFailingStep) {
  // The explicit length of 12 keeps the bytes after the NUL; without it the string would end at
  // "<p>".
  const std::string bytes("<p>\0\xff\r\n</p>\n", 12);
  const std::string big(300000, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {Write("summary", bytes), bytes},
      {Write("big", big), big},
      {Write("empty", ""), ""},
      {Write("newline", "\n"), "\n"},
      {"/dev/null", ""},
      {dir_, "error: read " + dir_ + ": is a directory"},
      {dir_ + "/missing", "error: open " + dir_ + "/missing: no such file or directory"},
      {"", "error: open : no such file or directory"},
  };
  // A directory opens for reading and fails only at the read, so its error names a different step
  // than a missing file's.
  for (const auto& [path, expected] : cases) EXPECT_EQ(Outcome(ReadWholeFile(path)), expected);
}

TEST_F(ReadWholeFileTest, ReadsFilesWhoseReportedSizeIsWrong) {
  // procfs reports size 0 for files that hold text.
  const util::Result<std::string> maps = ReadWholeFile("/proc/self/maps");
  ASSERT_TRUE(maps.ok()) << maps.error().message();
  EXPECT_NE(maps.value().find("[stack]"), std::string::npos);
  EXPECT_EQ(maps.value().back(), '\n');
}

TEST_F(ReadWholeFileTest, AFileLargerThanMemoryIsAReadError) {
  if (!test::kNewThrowsWhenMemoryRunsOut)
    GTEST_SKIP() << "runs in the builds without AddressSanitizer";
  // A sparse file of 4 GiB, read by a process whose address space is 1 GiB.
  const std::string path = Write("huge", "");
  // Extends the file without writing data. FirstGuess then asks for 4294967297 bytes, and the
  // resize throws before any read.
  ASSERT_EQ(::truncate(path.c_str(), off_t{4} << 30), 0);
  const std::string expected = "error: read " + path + ": cannot allocate memory";
  EXPECT_EXIT(ExitWithReadInSmallAddressSpace(path, expected), testing::ExitedWithCode(0), "");
}

TEST_F(ReadWholeFileTest, ReadsAFifoUntilTheWriterCloses) {
  const std::string path = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string sent;
  // Running numbers make a lost, repeated or reordered piece show up in the comparison. From 4096
  // bytes, the buffer must double six times, to 262144, to hold them.
  for (int i = 0; sent.size() < 200000; ++i) sent += std::to_string(i) + ",";
  // Opening either end of a FIFO blocks until the other is opened, so the writer needs its own
  // thread.
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t done = 0; done < sent.size();) {
      const ssize_t n =
          ::write(fd, sent.data() + done, std::min<std::size_t>(1000, sent.size() - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  // Reads before the join, as the writer blocks once the pipe is full.
  const util::Result<std::string> read = ReadWholeFile(path);
  writer.join();
  EXPECT_EQ(Outcome(read), sent);
}

}  // namespace
}  // namespace tuvo::cli
