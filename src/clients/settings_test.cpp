// ReadSettings: each setting's accepted values, defaults and refusals.
#include "clients/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/scoped_env.h"
#include "util/quote.h"

namespace tuvo::clients {
namespace {

// A value for each variable; none leaves it unset.
struct Values {
  // Designated initializers must follow the order of declaration, so a case can name these fields
  // only in this order, and a field inserted here fixes its place in each case that uses it. An
  // empty string is not the same as none: it sets the variable to nothing, which the cases expect
  // to read as the default.
  std::optional<std::string> mode = std::nullopt;
  std::optional<std::string> key = std::nullopt;
  std::optional<std::string> author = std::nullopt;
  std::optional<std::string> limit = std::nullopt;
  std::optional<std::string> on_failure = std::nullopt;
  std::optional<std::string> retries = std::nullopt;
  std::optional<std::string> budget = std::nullopt;
  std::optional<std::string> failure = std::nullopt;
  std::optional<std::string> dry_run = std::nullopt;
  std::optional<std::string> commit = std::nullopt;
  // No accepted case sets this one; it is exercised by the refused cases alone.
  std::optional<std::string> ci = std::nullopt;
  std::optional<std::string> step_summary = std::nullopt;
};

// The variables set to values, or unset, while the object lives.
class Environment {
 public:
  // All the variables go through here, including those a case leaves out, so a value inherited
  // from the shell or build machine that runs the tests cannot change a result. A new field of
  // Values needs its own line here to have an effect.
  explicit Environment(const Values& values)
      : mode_("TUVO_EVAL_COMMENT_MODE", values.mode),
        key_("TUVO_EVAL_COMMENT_KEY", values.key),
        author_("TUVO_EVAL_COMMENT_AUTHOR", values.author),
        limit_("TUVO_EVAL_COMMENT_LIMIT", values.limit),
        on_failure_("TUVO_EVAL_COMMENT_ON_FAILURE", values.on_failure),
        retries_("TUVO_EVAL_RETRIES", values.retries),
        budget_("TUVO_EVAL_RETRY_BUDGET", values.budget),
        failure_("TUVO_EVAL_COMMENT_FAILURE", values.failure),
        dry_run_("TUVO_EVAL_DRY_RUN", values.dry_run),
        commit_("TUVO_EVAL_COMMIT", values.commit),
        ci_("TUVO_EVAL_CI", values.ci),
        step_summary_("TUVO_EVAL_STEP_SUMMARY", values.step_summary) {}

 private:
  // Each member holds one variable for as long as the Environment lives, so a test must keep it as
  // a named local: a temporary would be gone at the end of its statement, before ReadSettings
  // runs.
  test::ScopedEnv mode_;
  test::ScopedEnv key_;
  test::ScopedEnv author_;
  test::ScopedEnv limit_;
  test::ScopedEnv on_failure_;
  test::ScopedEnv retries_;
  test::ScopedEnv budget_;
  test::ScopedEnv failure_;
  test::ScopedEnv dry_run_;
  test::ScopedEnv commit_;
  test::ScopedEnv ci_;
  test::ScopedEnv step_summary_;
};

// The values as "mode=... key=... ..." for failure messages.
std::string Describe(const Values& values) {
  // A variable set to nothing is shown quoted and a missing one as the bare word, which keeps the
  // two states apart in a trace.
  const auto shown = [](const std::optional<std::string>& value) {
    return value ? util::Quote(*value) : std::string("unset");
  };
  // A field left out of this chain would still be set by Environment, but a failing case would not
  // show it.
  return "mode=" + shown(values.mode) + " key=" + shown(values.key) +
         " author=" + shown(values.author) + " limit=" + shown(values.limit) +
         " on_failure=" + shown(values.on_failure) + " retries=" + shown(values.retries) +
         " budget=" + shown(values.budget) + " failure=" + shown(values.failure) +
         " dry_run=" + shown(values.dry_run) + " commit=" + shown(values.commit) +
         " ci=" + shown(values.ci) + " step_summary=" + shown(values.step_summary);
}

// Fields that a case omits from settings take the default member initializers of Settings itself.
// An expected {} therefore follows that struct when it changes; the literal values of the first
// case are what pin the defaults.
struct AcceptedCase {
  Values values;
  Settings settings;
};

// The range limits accepted here pair with their neighbours in the refusal test: 1024 and 65536
// with 1023 and 65537 for the limit, 10 with 11 for the retries, 1 and 3600 with 0 and 3601 for
// the budget. Move both sides when a range changes.
TEST(ReadSettingsTest, AcceptsTheDefaultsAndEachEdgeOfTheRules) {
  constexpr CommentMode kCreate = CommentMode::kCreate;
  constexpr CommentMode kUpdate = CommentMode::kUpdate;
  constexpr CommentMode kReplace = CommentMode::kReplace;
  constexpr std::nullopt_t kNone = std::nullopt;
  constexpr FailureMode kFail = FailureMode::kFail;
  constexpr FailureMode kWarn = FailureMode::kWarn;
  using std::chrono_literals::operator""s;
  // The longest key accepted; one more character is refused.
  const std::string key_64(64, 'k');
  const std::string login_64(64, 'A');
  // The suffix counts towards the 64 characters: 59 letters and the 5 of "[bot]" make exactly 64,
  // while 60 letters make 65 and are refused.
  const std::string login_64_bot = std::string(59, 'b') + "[bot]";
  // 40 digits, already in lower case, so this comes back unchanged; the mixed-case value in the
  // table is expected back in lower case.
  const std::string sha1 = "e83c5163316f89bfbde7d9ab23ca2e25604af290";
  const std::string sha256(64, 'f');
  // The first case spells out every default; the others name only what differs.
  const AcceptedCase cases[] = {
      {{},
       {.comment_mode = kCreate,
        .comment_key = "default",
        .comment_author = kNone,
        .comment_limit = kNone,
        .comment_on_failure = false,
        .retries = 0,
        .retry_budget = 120s,
        .failure_mode = kFail,
        .dry_run = false,
        .commit = kNone,
        .step_summary = false}},
      {{.mode = "", .key = "", .author = "", .limit = "", .on_failure = ""}, {}},
      {{.mode = "create"}, {}},
      {{.mode = "update"}, {.comment_mode = kUpdate}},
      {{.mode = "replace"}, {.comment_mode = kReplace}},
      {{.key = key_64}, {.comment_key = key_64}},
      {{.key = "a.b_c-D9"}, {.comment_key = "a.b_c-D9"}},
      {{.key = "-"}, {.comment_key = "-"}},
      {{.author = "x"}, {.comment_author = "x"}},
      {{.author = "dependabot[bot]"}, {.comment_author = "dependabot[bot]"}},
      {{.author = login_64_bot}, {.comment_author = login_64_bot}},
      {{.author = login_64}, {.comment_author = login_64}},
      {{.author = "-Octo-9"}, {.comment_author = "-Octo-9"}},
      {{.limit = "1024"}, {.comment_limit = 1024}},
      {{.limit = "65536"}, {.comment_limit = 65536}},
      {{.limit = "01024"}, {.comment_limit = 1024}},
      {{.on_failure = "1"}, {.comment_on_failure = true}},
      {{.on_failure = "0"}, {}},
      {{.mode = "update", .key = "k", .author = "o", .limit = "2000", .on_failure = "1"},
       {.comment_mode = kUpdate,
        .comment_key = "k",
        .comment_author = "o",
        .comment_limit = 2000,
        .comment_on_failure = true}},
      {{.retries = "0"}, {}},
      {{.retries = "10"}, {.retries = 10}},
      {{.budget = "1"}, {.retry_budget = 1s}},
      {{.budget = "3600"}, {.retry_budget = 3600s}},
      {{.failure = "fail"}, {}},
      {{.failure = "warn"}, {.failure_mode = kWarn}},
      {{.dry_run = "1"}, {.dry_run = true}},
      {{.dry_run = "0"}, {}},
      {{.retries = "", .budget = "", .failure = "", .dry_run = ""}, {}},
      {{.retries = "3", .budget = "30", .failure = "warn", .dry_run = "1"},
       {.retries = 3, .retry_budget = 30s, .failure_mode = kWarn, .dry_run = true}},
      {{.commit = ""}, {}},
      {{.commit = sha1}, {.commit = sha1}},
      {{.commit = "0123456789ABCDEFabcdef0123456789ABCDEF01"},
       {.commit = "0123456789abcdefabcdef0123456789abcdef01"}},
      {{.commit = sha256}, {.commit = sha256}},
      {{.step_summary = "1"}, {.step_summary = true}},
      {{.step_summary = "0"}, {}},
      {{.step_summary = ""}, {}},
  };
  for (const AcceptedCase& c : cases) {
    // All cases share the same assertion lines, so only this trace tells which one failed.
    SCOPED_TRACE(Describe(c.values));
    // Has to come before ReadSettings, and ends with the iteration, so that no value carries over
    // into the next case.
    const Environment environment(c.values);
    const util::Result<Settings> read = ReadSettings();
    // A failed ASSERT leaves the whole test, so the cases after it do not run; it stands first
    // because value() is meaningful only for a successful result. The EXPECT lines below let the
    // other fields be compared after a mismatch.
    ASSERT_TRUE(read.ok()) << read.error().message();
    // Compared one by one, so that a failure names the field. A new member of Settings goes
    // unchecked until it has a line here.
    EXPECT_EQ(read.value().comment_mode, c.settings.comment_mode);
    EXPECT_EQ(read.value().comment_key, c.settings.comment_key);
    // An optional without a value equals only another without one, so an unset author read as an
    // empty string would fail the first case.
    EXPECT_EQ(read.value().comment_author, c.settings.comment_author);
    // The text is read as decimal even with a leading zero: "01024" gives 1024, where an octal
    // reading would give 532 and fall below the minimum.
    EXPECT_EQ(read.value().comment_limit, c.settings.comment_limit);
    EXPECT_EQ(read.value().comment_on_failure, c.settings.comment_on_failure);
    EXPECT_EQ(read.value().retries, c.settings.retries);
    // Durations compare by length, whatever unit each side counts in.
    EXPECT_EQ(read.value().retry_budget, c.settings.retry_budget);
    EXPECT_EQ(read.value().failure_mode, c.settings.failure_mode);
    EXPECT_EQ(read.value().dry_run, c.settings.dry_run);
    EXPECT_EQ(read.value().commit, c.settings.commit);
    EXPECT_EQ(read.value().step_summary, c.settings.step_summary);
  }
}

// The message is the entire expected text, including the quoted value at its end, so a change of
// wording in ReadSettings must be repeated here.
struct RefusedCase {
  Values values;
  std::string message;
};

// Cases with several bad values fix the order of the checks. Each drops or repairs the variable
// refused before it: with retries "x" and budget "0" the retries are reported, and with budget "0"
// and failure "w" the budget is. Such overlaps link each neighbouring pair from the mode down to
// the step summary.
TEST(ReadSettingsTest, RefusesAValueWithTheErrorOfTheFirstBadVariable) {
  // Like the prefixes below, this stops after "not " so that a case can append its quoted value.
  // Matching is exact: other capitals, a missing letter, a leading space or a trailing newline are
  // each refused, and the newline is expected back as a backslash and "n".
  const std::string mode_error =
      R"(TUVO_EVAL_COMMENT_MODE must be "create", "update" or "replace", not )";
  // The two bytes of a UTF-8 letter lie outside the set and are refused, but the message is
  // expected to repeat them as they are, not escaped.
  const std::string key_error =
      R"(TUVO_EVAL_COMMENT_KEY must be 1 to 64 characters of A-Z, a-z, 0-9, ".", "_" and "-", )"
      "not ";
  // The suffix may appear once, at the end and in lower case, and needs a login before it: "[bot]"
  // alone, "a[bot][bot]" and "a[Bot]" are all refused.
  const std::string author_error =
      R"(TUVO_EVAL_COMMENT_AUTHOR must be a login of 1 to 64 characters of A-Z, a-z, 0-9 and )"
      R"("-", optionally ending in "[bot]", not )";
  // Digits only: a sign or a space is refused even when the number would be in range, as in
  // "+2000". The twenty-digit case exceeds 64 bits and must give this same message, not wrap round
  // to some accepted number.
  const std::string limit_error =
      "TUVO_EVAL_COMMENT_LIMIT must be a whole number from 1024 to 65536, not ";
  const std::string on_failure_error = R"(TUVO_EVAL_COMMENT_ON_FAILURE must be "1" or "0", not )";
  const std::string retries_error = "TUVO_EVAL_RETRIES must be a whole number from 0 to 10, not ";
  // The unit is fixed, so "2m" is refused, and zero is not a way to ask for no budget.
  const std::string budget_error =
      "TUVO_EVAL_RETRY_BUDGET must be a whole number of seconds from 1 to 3600, not ";
  const std::string failure_error = R"(TUVO_EVAL_COMMENT_FAILURE must be "fail" or "warn", not )";
  const std::string dry_run_error = R"(TUVO_EVAL_DRY_RUN must be "1" or "0", not )";
  // Abbreviated hashes are refused, as are lengths one off: 39, 41 and 63. Length alone is not
  // enough, since 39 digits and a "g" make 40 characters and still fail.
  const std::string commit_error = "TUVO_EVAL_COMMIT must be 40 or 64 hexadecimal digits, not ";
  // The comparison is exact, so the order of these names matters as well as their spelling.
  // "github" is refused because a part of a listed name does not count.
  const std::string ci_error =
      R"(TUVO_EVAL_CI must be "auto" or one of "github-actions", "gitlab", "buildkite", )"
      R"("jenkins", "travis", "woodpecker", "drone", "azure-pipelines", "appveyor", "semaphore", )"
      R"("codebuild", "bitrise", "codefresh", "cirrus", not )";
  const std::string step_summary_error = R"(TUVO_EVAL_STEP_SUMMARY must be "1" or "0", not )";
  const std::string key_65(65, 'k');
  const std::string login_65(65, 'a');
  const std::string login_65_bot = std::string(60, 'b') + "[bot]";
  const RefusedCase cases[] = {
      {{.mode = "Update"}, mode_error + R"("Update")"},
      {{.mode = "updat"}, mode_error + R"("updat")"},
      {{.mode = "Replace"}, mode_error + R"("Replace")"},
      {{.mode = " create"}, mode_error + R"(" create")"},
      {{.mode = "create\n"}, mode_error + R"("create\n")"},
      {{.key = "a b"}, key_error + R"("a b")"},
      {{.key = key_65}, key_error + '"' + key_65 + '"'},
      {{.key = "\xc3\xa9"}, key_error + "\"\xc3\xa9\""},
      {{.key = "a/b"}, key_error + R"("a/b")"},
      {{.author = "[bot]"}, author_error + R"("[bot]")"},
      {{.author = "a_b"}, author_error + R"("a_b")"},
      {{.author = login_65}, author_error + '"' + login_65 + '"'},
      {{.author = login_65_bot}, author_error + '"' + login_65_bot + '"'},
      {{.author = "a[bot]x"}, author_error + R"("a[bot]x")"},
      {{.author = "a[bot][bot]"}, author_error + R"("a[bot][bot]")"},
      {{.author = "a[Bot]"}, author_error + R"("a[Bot]")"},
      {{.limit = "1023"}, limit_error + R"("1023")"},
      {{.limit = "65537"}, limit_error + R"("65537")"},
      {{.limit = "12x"}, limit_error + R"("12x")"},
      {{.limit = "+2000"}, limit_error + R"("+2000")"},
      {{.limit = "-1"}, limit_error + R"("-1")"},
      {{.limit = " 2000"}, limit_error + R"(" 2000")"},
      {{.limit = "99999999999999999999"}, limit_error + R"("99999999999999999999")"},
      {{.on_failure = "yes"}, on_failure_error + R"("yes")"},
      {{.on_failure = "2"}, on_failure_error + R"("2")"},
      {{.on_failure = "true"}, on_failure_error + R"("true")"},
      {{.mode = "x", .key = "a b", .author = "_", .limit = "1", .on_failure = "yes"},
       mode_error + R"("x")"},
      {{.mode = "update", .key = "a b", .author = "_", .limit = "1", .on_failure = "yes"},
       key_error + R"("a b")"},
      {{.key = "ok", .author = "_", .limit = "1", .on_failure = "yes"}, author_error + R"("_")"},
      {{.author = "ok", .limit = "1", .on_failure = "yes"}, limit_error + R"("1")"},
      {{.retries = "11"}, retries_error + R"("11")"},
      {{.retries = "-1"}, retries_error + R"("-1")"},
      {{.retries = "3s"}, retries_error + R"("3s")"},
      {{.budget = "0"}, budget_error + R"("0")"},
      {{.budget = "3601"}, budget_error + R"("3601")"},
      {{.budget = "2m"}, budget_error + R"("2m")"},
      {{.failure = "warning"}, failure_error + R"("warning")"},
      {{.failure = "Warn"}, failure_error + R"("Warn")"},
      {{.dry_run = "yes"}, dry_run_error + R"("yes")"},
      {{.dry_run = "true"}, dry_run_error + R"("true")"},
      {{.on_failure = "yes", .retries = "x", .budget = "0", .failure = "w", .dry_run = "y"},
       on_failure_error + R"("yes")"},
      {{.retries = "x", .budget = "0", .failure = "w", .dry_run = "y"}, retries_error + R"("x")"},
      {{.budget = "0", .failure = "w", .dry_run = "y"}, budget_error + R"("0")"},
      {{.failure = "w", .dry_run = "y"}, failure_error + R"("w")"},
      {{.dry_run = "y", .commit = "abc"}, dry_run_error + R"("y")"},
      {{.commit = "abc"}, commit_error + R"("abc")"},
      {{.commit = std::string(39, 'a')}, commit_error + '"' + std::string(39, 'a') + '"'},
      {{.commit = std::string(41, 'a')}, commit_error + '"' + std::string(41, 'a') + '"'},
      {{.commit = std::string(63, 'a')}, commit_error + '"' + std::string(63, 'a') + '"'},
      {{.commit = std::string(39, 'a') + "g"}, commit_error + '"' + std::string(39, 'a') + "g\""},
      {{.commit = " " + std::string(40, 'a')}, commit_error + "\" " + std::string(40, 'a') + '"'},
      {{.commit = "abc", .ci = "x"}, commit_error + R"("abc")"},
      {{.ci = "x"}, ci_error + R"("x")"},
      {{.ci = "Auto"}, ci_error + R"("Auto")"},
      {{.ci = "github"}, ci_error + R"("github")"},
      {{.ci = "x", .step_summary = "yes"}, ci_error + R"("x")"},
      {{.step_summary = "yes"}, step_summary_error + R"("yes")"},
      {{.step_summary = "true"}, step_summary_error + R"("true")"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(Describe(c.values));
    const Environment environment(c.values);
    const util::Result<Settings> read = ReadSettings();
    // Checked before error() is called below, as a successful result has no error to read.
    ASSERT_FALSE(read.ok());
    // Equality with the full text catches a wrong variable as well as wrong wording; being an
    // EXPECT, it lets the remaining cases run.
    EXPECT_EQ(read.error().message(), c.message);
  }
}

// The documents are checked against SettingNames, so it must be the variables
// ReadSettings reads, in its order: with the names from the i-th on set to a value
// no rule accepts, the i-th is the one refused, and with none set nothing is.
TEST(SettingNamesTest, AreTheVariablesReadSettingsChecksInItsOrder) {
  // Clears the twelve variables before the loop and outlives it, so each round starts from an
  // unset state. A setting missing from Environment would keep the machine's own value and could
  // upset the last check.
  const Environment unset({});
  const std::vector<std::string_view> names = SettingNames();
  // An empty list would skip the loop and let the test pass without checking a name.
  ASSERT_FALSE(names.empty());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A std::list builds its elements in place and does not move them as it grows, so each
    // ScopedEnv stays the one object in charge of its variable. They end with the round, which
    // unsets the names again for the next.
    std::list<test::ScopedEnv> refused;
    // In the second round, for example, the mode stays unset and the key and all after it hold
    // "!", so the error must name the key. A name listed too early would let another variable be
    // reported in its place.
    for (std::size_t j = i; j < names.size(); ++j) refused.emplace_back(std::string(names[j]), "!");
    const util::Result<Settings> read = ReadSettings();
    ASSERT_FALSE(read.ok()) << names[i];
    // The words after the name close it off, so a longer variable name that merely begins with
    // this one cannot match.
    EXPECT_TRUE(read.error().message().starts_with(std::string(names[i]) + " must be "))
        << read.error().message();
  }
  // With the refused values gone, success shows that the errors above came from "!" alone and that
  // no variable is required.
  EXPECT_TRUE(ReadSettings().ok());
}

}  // namespace
}  // namespace tuvo::clients
