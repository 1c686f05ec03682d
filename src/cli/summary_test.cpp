#include "cli/summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace tuvo::cli {
namespace {

class ReadWholeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "summary.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string Outcome(const util::Result<std::string>& read) {
    return read.ok() ? read.value() : "error: " + read.error().message();
  }

  std::string dir_;
};

TEST_F(ReadWholeFileTest, ReadsContentOrNamesTheFailingStep) {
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
  for (const auto& [path, expected] : cases) EXPECT_EQ(Outcome(ReadWholeFile(path)), expected);
}

TEST_F(ReadWholeFileTest, ReadsFilesWhoseReportedSizeIsWrong) {
  // procfs reports size 0 for files that hold text.
  const util::Result<std::string> maps = ReadWholeFile("/proc/self/maps");
  ASSERT_TRUE(maps.ok()) << maps.error().message();
  EXPECT_NE(maps.value().find("[stack]"), std::string::npos);
  EXPECT_EQ(maps.value().back(), '\n');
}

TEST_F(ReadWholeFileTest, ReadsAFifoUntilTheWriterCloses) {
  const std::string path = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string sent;
  for (int i = 0; sent.size() < 200000; ++i) sent += std::to_string(i) + ",";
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
  const util::Result<std::string> read = ReadWholeFile(path);
  writer.join();
  EXPECT_EQ(Outcome(read), sent);
}

}  // namespace
}  // namespace tuvo::cli
