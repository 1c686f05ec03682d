// libcurl is loaded only when a comment is posted: a run that posts nothing
// never maps it, and a broken libcurl is an error line, not a crash.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::kExecuting;
using test::kNoToken;
using test::RecordedRequest;
using test::Reply;
using test::TempDir;
using test::TlsServer;

#ifdef TUVO_STATIC
// Why these tests do not apply to the static program.
constexpr const char* kLinked = "the static program links libcurl and loads no library";
#endif

TEST(CurlLoadingTest, ARunThatPostsNothingNeverMapsLibcurl) {
#ifdef TUVO_STATIC
  GTEST_SKIP() << kLinked;
#else
  TempDir dir;
  Invocation invocation;
  // The evaluation looks at the memory map of tuvo-eval, its parent, while it waits.
  invocation.args = {"--result-location",
                     dir.WriteFile("summary", "<p>ok</p>"),
                     "custom",
                     "--",
                     "/bin/sh",
                     "-c",
                     "grep -q libc.so.6 /proc/$PPID/maps && ! grep -q libcurl /proc/$PPID/maps"};
  invocation.env = BaseEnv();
  const Outcome outcome = e2e::Run(invocation);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kNoToken}));
#endif
}

TEST(CurlLoadingTest, ALibcurlWithoutItsEntryPointsOrTooOldIsAnErrorLine) {
#ifdef TUVO_STATIC
  GTEST_SKIP() << kLinked;
#else
  struct Case {
    const char* fake;  // a stand-in for libcurl.so.4
    std::string cause;
  };
  const Case cases[] = {
      // Exports curl_global_init alone.
      {TUVO_FAKE_CURL, ": undefined symbol: curl_easy_init"},
      // Reports version 7.79.1 and exports nothing else.
      {TUVO_FAKE_OLD_CURL, " is version 7.79.1; 7.80.0 or later is needed"},
  };
  for (const Case& c : cases) {
    TlsServer server([](const RecordedRequest&) { return Reply::With(200, R"({"number":42})"); });
    TempDir dir;
    Invocation invocation;
    invocation.args = {"--result-location", dir.WriteFile("summary", "<p>ok</p>"), "custom", "--",
                       "/bin/true"};
    invocation.env = PullRequestEnv(server.base_url());
    // The dynamic linker finds the stand-in first under the name libcurl.so.4.
    const std::filesystem::path fake(c.fake);
    invocation.env.push_back("LD_LIBRARY_PATH=" + fake.parent_path().string());
    const Outcome outcome = e2e::Run(invocation);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, "tuvo-eval: error: loading libcurl: " + fake.string() + c.cause + "\n");
    EXPECT_EQ(server.connections(), 0);
  }
#endif
}

}  // namespace
}  // namespace tuvo::e2e
