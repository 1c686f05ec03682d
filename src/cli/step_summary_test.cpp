// AppendStepSummary where the end-to-end tests cannot reach: a write that fails
// part way names the file, not the descriptor.
#include "cli/step_summary.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"

namespace tuvo::cli {
namespace {

// While it lives, a file this process writes may grow to at most bytes, and a
// write past that fails with EFBIG instead of raising SIGXFSZ.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit_), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &saved_action_), 0);
    rlimit limit = saved_limit_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~ScopedFileSizeLimit() {
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved_limit_), 0);
    EXPECT_EQ(::sigaction(SIGXFSZ, &saved_action_, nullptr), 0);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit saved_limit_{};
  struct sigaction saved_action_ {};
};

TEST(AppendStepSummaryTest, AWriteThatFailsPartWayNamesTheFile) {
  test::TempDir dir;
  const std::string path = dir.WriteFile("step_summary.md", "");
  util::Status appended;
  {
    const ScopedFileSizeLimit limit(1024);
    appended = AppendStepSummary(path, std::string(4096, 'a'));
  }
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().message(), "write " + path + ": file too large");
  EXPECT_EQ(test::FileText(path), std::string(1024, 'a'));
}

}  // namespace
}  // namespace tuvo::cli
