// GitHub Actions' step summary (TUVO_EVAL_STEP_SUMMARY=1 and GITHUB_STEP_SUMMARY)
// end to end: the summary appended to the file whether or not a comment is
// posted, cut so that the file holds at most 1 MiB, a write that fails a warning
// the run goes past, and nothing written or logged without the setting or a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comment_service.h"
#include "cut_summary.h"
#include "harness.h"
#include "tests/common/fake_github.h"
#include "tests/common/file_text.h"
#include "tests/common/log_messages.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_server.h"

namespace tuvo::e2e {
namespace {

using test::kDryRun;
using test::kExecuting;
using test::kNoDetails;
using test::kNoToken;
using test::kStepSummaryFailed;
using test::TempDir;

const std::string kSummary = "<h2>Eval results</h2>\n<p>score 0.93</p>\n";
// What an earlier step of the job left in the step summary.
const std::string kEarlier = "## Lint\n\nall clean\n";
// The most bytes GitHub's runner takes in a step summary file.
constexpr std::size_t kLimit = 1048576;

// env asking for the step summary in the file at path.
std::vector<std::string> WithStepSummary(std::vector<std::string> env, const std::string& path) {
  return With(With(std::move(env), "TUVO_EVAL_STEP_SUMMARY", "1"), "GITHUB_STEP_SUMMARY", path);
}

// The content of the file at path, none when there is none; fails the test when
// it holds the token.
std::optional<std::string> StepSummary(const std::string& path) {
  std::optional<std::string> text = test::FileText(path);
  if (text) {
    EXPECT_EQ(text->find(kGithubToken), std::string::npos) << "the token shows in " << path;
  }
  return text;
}

// The file gets the summary itself, not the comment's body with its marker line.
TEST(StepSummaryTest, AppendsTheSummaryAfterTheFilesContentAndStillComments) {
  // A short file, and one with room for just the summary.
  const std::string earliers[] = {kEarlier, std::string(kLimit - kSummary.size(), 'x')};
  for (const std::string& earlier : earliers) {
    SCOPED_TRACE(earlier.size());
    Service service;
    TempDir dir;
    const std::string path = dir.WriteFile("step_summary.md", earlier);
    const Outcome outcome = RunWithSummary(WithStepSummary(service.UpdateEnv(), path), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out),
              (std::vector<std::string>{kExecuting, test::kCommentCreated}));
    const std::optional<std::string> text = StepSummary(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(*text == earlier + kSummary) << "the file holds " << text->size() << " bytes";
    ASSERT_EQ(service.github.comments().size(), 1u);
    EXPECT_EQ(service.github.comments()[0].body, kMarker + "\n" + kSummary);
  }
}

// Written before the comment step, so a comment that fails leaves it written too.
TEST(StepSummaryTest, IsWrittenWhetherOrNotACommentIsPosted) {
  Service service;
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> messages;  // the log lines' messages
    int exit_code = 0;
    std::string err = "";
  };
  const Case cases[] = {
      {"a push build",
       With(service.Env(), "DRAVIK_PULL_REQUEST", std::nullopt),
       {kExecuting, kNoDetails}},
      {"no token", With(service.Env(), "GITHUB_TOKEN", std::nullopt), {kExecuting, kNoToken}},
      {"a dry run", service.Env({{"TUVO_EVAL_DRY_RUN", "1"}}), {kExecuting, kDryRun}},
      {"a comment that fails",
       service.Env({{"DRAVIK_PULL_REQUEST", "https://github.com/octo-org/evals/pull/7"}}),
       {kExecuting},
       1,
       Fatal("GET " + service.Url("repos/octo-org/evals/pulls/7") + ": 404 Not Found []")},
  };
  // A missing file is created 0666 less the umask, which the program has from this test.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.path() + "/step_summary.md";
    const Outcome outcome = RunWithSummary(WithStepSummary(c.env, path), kSummary);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(LogMessages(outcome.out), c.messages);
    EXPECT_EQ(StepSummary(path), kSummary);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
  }
  // Only the failing comment reached the service, and posted nothing.
  EXPECT_EQ(service.Requests(), std::vector<std::string>{"GET /repos/octo-org/evals/pulls/7"});
  EXPECT_TRUE(service.github.comments().empty());
}

TEST(StepSummaryTest, AFailedEvaluationWritesItOnlyWithCommentOnFailure) {
  Service service;
  for (const bool on_failure : {true, false}) {
    SCOPED_TRACE(on_failure ? "with TUVO_EVAL_COMMENT_ON_FAILURE=1" : "without it");
    TempDir dir;
    const std::string path = dir.path() + "/step_summary.md";
    std::vector<std::string> env = WithStepSummary(service.Env(), path);
    if (on_failure) env = With(env, "TUVO_EVAL_COMMENT_ON_FAILURE", "1");
    const Outcome outcome = RunWithSummary(env, kSummary, {"/bin/sh", "-c", "exit 3"});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, Fatal("failed running command: exit status 3"));
    EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
    EXPECT_EQ(StepSummary(path), on_failure ? std::optional(kSummary) : std::nullopt);
  }
  EXPECT_EQ(service.github.comments().size(), 1u);
}

// The kept part is the summary's start, ends where one of its characters starts
// and is followed by the notice; one more character, or one more line where the
// cut falls after a line, would not have fitted.
TEST(StepSummaryTest, ASummaryTooLargeIsCutSoThatTheFileHoldsAtMost1MiB) {
  struct Case {
    const char* name;
    std::string earlier;
    std::string summary;
    std::size_t line = 0;  // the summary's line length, when it is all lines
  };
  // Lines of 128 bytes, 68 code points.
  const std::string line = "<p>" + Repeat("\xc3\xa9", 60) + "</p>\n";
  const Case cases[] = {
      {"2 MiB of lines", "", Repeat(line, 2 * kLimit / line.size()), line.size()},
      {"2 MiB of four-byte characters", kEarlier, Repeat("\xf0\x9f\x98\x80", kLimit / 2)},
      {"a file that holds 1048000 bytes", std::string(1048000, 'x'), Repeat("\xe2\x82\xac", 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.WriteFile("step_summary.md", c.earlier);
    // No token: a comment of 2 MiB is beside the point here.
    const Outcome outcome = RunWithSummary(WithStepSummary(BaseEnv(), path), c.summary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kNoToken}));

    const std::optional<std::string> text = StepSummary(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_LE(text->size(), kLimit);
    ASSERT_TRUE(text->starts_with(c.earlier));
    const std::string added = text->substr(c.earlier.size());
    const std::size_t notice = added.rfind("\n<p><em>Summary cut to ");
    ASSERT_NE(notice, std::string::npos);
    const std::string kept = added.substr(0, notice);
    ASSERT_LT(kept.size(), c.summary.size());
    EXPECT_TRUE(c.summary.starts_with(kept)) << "the kept part is not the summary's start";
    EXPECT_NE(static_cast<unsigned char>(c.summary[kept.size()]) & 0xC0, 0x80)
        << "a character was split";
    EXPECT_EQ(added.substr(notice), Notice(Runes(kept), Runes(c.summary)));
    if (c.line != 0) {
      EXPECT_TRUE(kept.ends_with('\n'));
      EXPECT_GT(text->size() + c.line + 1, kLimit);
    } else {
      EXPECT_GT(text->size() + 4 + 1, kLimit);
    }
  }
}

TEST(StepSummaryTest, AWriteThatFailsIsAWarningAndTheRunGoesOn) {
  Service service;
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir.path() + "/missing/step_summary.md";
  // Room for less than the notice.
  const std::string nearly_full = std::string(kLimit - kSummary.size() + 1, 'x');
  const std::string full = dir.WriteFile("full.md", nearly_full);
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"a directory", dir.path(), "open " + dir.path() + ": is a directory"},
      {"a missing directory", missing, "open " + missing + ": no such file or directory"},
      {"a FIFO nobody reads", fifo, "open " + fifo + ": no such device or address"},
      {"a device", "/dev/null", "/dev/null is not a regular file"},
      {"a file with no room for the notice", full,
       "the step summary already holds " + std::to_string(nearly_full.size()) +
           " bytes of at most 1048576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t posted = service.github.comments().size();
    const Outcome outcome = RunWithSummary(WithStepSummary(service.Env(), c.path), kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out), (std::vector<std::string>{kExecuting, kStepSummaryFailed}));
    const std::vector<LogRecord> warnings = LogRecords(outcome.out, kStepSummaryFailed);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0]["level"], "WARN");
    EXPECT_EQ(LogAttributes(warnings[0]), (std::vector<std::pair<std::string, std::string>>{
                                              {"msg", kStepSummaryFailed}, {"error", c.error}}));
    ASSERT_EQ(service.github.comments().size(), posted + 1);
    EXPECT_EQ(service.github.comments().back().body, kSummary);
  }
  EXPECT_TRUE(StepSummary(full) == nearly_full) << "the full file was changed";
  EXPECT_EQ(StepSummary(missing), std::nullopt);
}

TEST(StepSummaryTest, NothingIsWrittenOrLoggedWithoutTheSettingOrAFile) {
  Service service;
  TempDir dir;
  const std::string existing = dir.WriteFile("existing.md", kEarlier);
  const std::string missing = dir.path() + "/missing.md";
  struct Case {
    const char* name;
    std::optional<std::string> setting;  // TUVO_EVAL_STEP_SUMMARY
    std::optional<std::string> path;     // GITHUB_STEP_SUMMARY
  };
  const Case cases[] = {
      {"unset, a file", std::nullopt, existing},
      {"unset, no file yet", std::nullopt, missing},
      {"0, a file", "0", existing},
      {"0, no file yet", "0", missing},
      {"GITHUB_STEP_SUMMARY unset", "1", std::nullopt},
      {"GITHUB_STEP_SUMMARY empty", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> env = With(
        With(service.Env(), "TUVO_EVAL_STEP_SUMMARY", c.setting), "GITHUB_STEP_SUMMARY", c.path);
    const Outcome outcome = RunWithSummary(env, kSummary);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(LogMessages(outcome.out), std::vector<std::string>{kExecuting});
    ASSERT_FALSE(service.github.comments().empty());
    EXPECT_EQ(service.github.comments().back().body, kSummary);
    EXPECT_EQ(StepSummary(existing), kEarlier);
    EXPECT_EQ(StepSummary(missing), std::nullopt);
  }
}

}  // namespace
}  // namespace tuvo::e2e
