// The comment step's settings end to end: every one (the comment ones,
// retries, failure mode, dry run) is checked before the evaluation starts,
// and none stands in the way of --help or --version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "tests/common/temp_dir.h"

namespace tuvo::e2e {
namespace {

using test::TempDir;

const std::string kSummary = "<h2>Eval results</h2>\n";

// Each case runs the whole program with at least one bad setting and an evaluation that would
// leave a file behind. Exit code 1, the exact error and the absence of that file together show
// that the check came first.
TEST(CommentSettingsTest, ABadSettingFailsBeforeTheEvaluationStarts) {
  struct Case {
    std::string name;
    std::string value;
    // The message alone; the loop passes it through Fatal to get the complete expected error
    // output.
    std::string error;
    // Further bad settings, checked after name.
    std::vector<std::pair<std::string, std::string>> also = {};
  };
  // The shared rules stop after "not " so that a case can append the quoted value it sets: suite a
  // gives a message ending in not "suite a". The space is what breaks the rule there.
  const std::string key_rule =
      "TUVO_EVAL_COMMENT_KEY must be 1 to 64 characters of A-Z, a-z, 0-9, \".\", \"_\" and "
      "\"-\", not ";
  // 1023 and 65537 lie one below and one above the accepted range, so moving either bound by one
  // makes a case fail.
  const std::string limit_rule =
      "TUVO_EVAL_COMMENT_LIMIT must be a whole number from 1024 to 65536, not ";
  // 11 and -1 are just past the two ends. "2 " would be in range if trailing characters were
  // ignored, so it shows that the whole value has to be a number.
  const std::string retries_rule = "TUVO_EVAL_RETRIES must be a whole number from 0 to 10, not ";
  // Zero is accepted for the retries but not here. "60s" would pass as 60 if the unit were
  // skipped.
  const std::string budget_rule =
      "TUVO_EVAL_RETRY_BUDGET must be a whole number of seconds from 1 to 3600, not ";
  // Many values are near misses: "Update" and "Warn" differ from an accepted word only in case,
  // and "replace " only by its last space, so neither trimming nor case folding fits these rows.
  // The 65 letters are one over the key's limit of 64. The second commit has the right length, 40,
  // but ends in g, which is no hexadecimal digit.
  const Case cases[] = {
      {"TUVO_EVAL_COMMENT_MODE", "Update",
       "TUVO_EVAL_COMMENT_MODE must be \"create\", \"update\" or \"replace\", not \"Update\""},
      {"TUVO_EVAL_COMMENT_MODE", "updat",
       "TUVO_EVAL_COMMENT_MODE must be \"create\", \"update\" or \"replace\", not \"updat\""},
      {"TUVO_EVAL_COMMENT_MODE", "replace ",
       "TUVO_EVAL_COMMENT_MODE must be \"create\", \"update\" or \"replace\", not \"replace \""},
      {"TUVO_EVAL_COMMENT_KEY", "suite a", key_rule + "\"suite a\""},
      {"TUVO_EVAL_COMMENT_KEY", std::string(65, 'k'),
       key_rule + "\"" + std::string(65, 'k') + "\""},
      {"TUVO_EVAL_COMMENT_AUTHOR", "[bot]",
       "TUVO_EVAL_COMMENT_AUTHOR must be a login of 1 to 64 characters of A-Z, a-z, 0-9 and "
       "\"-\", optionally ending in \"[bot]\", not \"[bot]\""},
      {"TUVO_EVAL_COMMENT_LIMIT", "1023", limit_rule + "\"1023\""},
      {"TUVO_EVAL_COMMENT_LIMIT", "65537", limit_rule + "\"65537\""},
      {"TUVO_EVAL_COMMENT_LIMIT", "12x", limit_rule + "\"12x\""},
      {"TUVO_EVAL_COMMENT_ON_FAILURE", "yes",
       "TUVO_EVAL_COMMENT_ON_FAILURE must be \"1\" or \"0\", not \"yes\""},
      {"TUVO_EVAL_RETRIES", "11", retries_rule + "\"11\""},
      {"TUVO_EVAL_RETRIES", "-1", retries_rule + "\"-1\""},
      {"TUVO_EVAL_RETRIES", "2 ", retries_rule + "\"2 \""},
      {"TUVO_EVAL_RETRY_BUDGET", "0", budget_rule + "\"0\""},
      {"TUVO_EVAL_RETRY_BUDGET", "3601", budget_rule + "\"3601\""},
      {"TUVO_EVAL_RETRY_BUDGET", "60s", budget_rule + "\"60s\""},
      {"TUVO_EVAL_COMMENT_FAILURE", "warning",
       "TUVO_EVAL_COMMENT_FAILURE must be \"fail\" or \"warn\", not \"warning\""},
      {"TUVO_EVAL_COMMENT_FAILURE", "Warn",
       "TUVO_EVAL_COMMENT_FAILURE must be \"fail\" or \"warn\", not \"Warn\""},
      {"TUVO_EVAL_DRY_RUN", "yes", "TUVO_EVAL_DRY_RUN must be \"1\" or \"0\", not \"yes\""},
      {"TUVO_EVAL_DRY_RUN", "true", "TUVO_EVAL_DRY_RUN must be \"1\" or \"0\", not \"true\""},
      // The first bad one is reported: the five comment settings, then these four in turn.
      {"TUVO_EVAL_COMMENT_ON_FAILURE",
       "yes",
       "TUVO_EVAL_COMMENT_ON_FAILURE must be \"1\" or \"0\", not \"yes\"",
       {{"TUVO_EVAL_RETRIES", "11"}, {"TUVO_EVAL_DRY_RUN", "yes"}}},
      {"TUVO_EVAL_RETRIES",
       "11",
       retries_rule + "\"11\"",
       {{"TUVO_EVAL_RETRY_BUDGET", "0"},
        {"TUVO_EVAL_COMMENT_FAILURE", "warning"},
        {"TUVO_EVAL_DRY_RUN", "yes"}}},
      {"TUVO_EVAL_RETRY_BUDGET",
       "0",
       budget_rule + "\"0\"",
       {{"TUVO_EVAL_COMMENT_FAILURE", "warning"}, {"TUVO_EVAL_DRY_RUN", "yes"}}},
      {"TUVO_EVAL_COMMENT_FAILURE",
       "warning",
       "TUVO_EVAL_COMMENT_FAILURE must be \"fail\" or \"warn\", not \"warning\"",
       {{"TUVO_EVAL_DRY_RUN", "yes"}}},
      {"TUVO_EVAL_COMMIT", "abc",
       "TUVO_EVAL_COMMIT must be 40 or 64 hexadecimal digits, not \"abc\""},
      {"TUVO_EVAL_COMMIT", "e83c5163316f89bfbde7d9ab23ca2e25604af29g",
       "TUVO_EVAL_COMMIT must be 40 or 64 hexadecimal digits, not "
       "\"e83c5163316f89bfbde7d9ab23ca2e25604af29g\""},
      // Warn mode is for the comment step; a bad setting stays fatal.
      {"TUVO_EVAL_DRY_RUN",
       "yes",
       "TUVO_EVAL_DRY_RUN must be \"1\" or \"0\", not \"yes\"",
       {{"TUVO_EVAL_COMMENT_FAILURE", "warn"}}},
  };
  // One directory serves the whole loop and the file is not removed between cases, so if one case
  // runs the evaluation, the cases after it fail too. Look at the first failure.
  TempDir dir;
  const std::string ran = dir.path() + "/ran";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name + "=" + test.value);
    // No server: a run that got past the check would fail differently.
    std::vector<std::string> env =
        With(PullRequestEnv("https://127.0.0.1:1/"), test.name, test.value);
    // Settings are added on top of the case's own, so several can be bad in the same run and the
    // expected error tells which one is checked first.
    for (const auto& [name, value] : test.also) env = With(env, name, value);
    const Outcome outcome = RunWithSummary(env, kSummary, {"/bin/sh", "-c", "touch " + ran});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, Fatal(test.error));
    // A run that starts the evaluation logs to this output first, so it must stay empty.
    EXPECT_EQ(outcome.out, "");
    struct stat info;
    // stat returns 0 only when the file exists.
    EXPECT_NE(stat(ran.c_str(), &info), 0) << "the evaluation ran";
  }
}

TEST(CommentSettingsTest, HelpAndVersionAreServedWhateverTheSettings) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"custom", "--help"},
        std::vector<std::string>{"--version"}}) {
    Invocation invocation;
    invocation.args = args;
    // An ordinary run refuses this mode with exit code 1, as the test above shows for other
    // misspelt modes.
    invocation.env = With(BaseEnv(), "TUVO_EVAL_COMMENT_MODE", "bogus");
    // The same arguments run again without the bad setting give the expected text, so changes to
    // the help or version output need no change here.
    Invocation plain = invocation;
    plain.env = BaseEnv();
    const Outcome outcome = e2e::Run(invocation);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, e2e::Run(plain).out);
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
}  // namespace tuvo::e2e
