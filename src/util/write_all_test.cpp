// WriteAll: it waits out a full non-blocking pipe, and its failure names the
// stream.
#include "util/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tuvo::util {
namespace {

TEST(WriteAllTest, WaitsWhileANonBlockingPipeIsFull) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string data(1 << 20, 'w');  // sixteen times a pipe's default capacity
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) break;
      // Slower than the writer, so that it meets a full pipe again and again.
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const Status status = WriteAll(fds[1], data);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(received.size(), data.size());
  EXPECT_EQ(received, data);
}

TEST(WriteAllTest, AFailureNamesTheStream) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const Status status = WriteAll(full, "x");
  const std::string name = "/dev/fd/" + std::to_string(full);
  close(full);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "write " + name + ": no space left on device");
  EXPECT_TRUE(WriteAll(full, "").ok());  // nothing to write touches nothing
}

}  // namespace
}  // namespace tuvo::util
