// Reading the TUVO_EVAL_* settings through one table of names, readers and rules.
#include "clients/settings.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/ci_details.h"
#include "clients/commit_name.h"
#include "clients/refusal.h"
#include "util/env.h"
#include "util/parse_int.h"
#include "util/quote.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

constexpr std::size_t kMaxKeySize = 64;
constexpr std::size_t kMaxLoginSize = 64;
constexpr std::string_view kBotSuffix = "[bot]";
constexpr std::int64_t kMinLimit = 1024;
constexpr std::int64_t kMaxLimit = 65536;
constexpr std::int64_t kMinRetries = 0;
constexpr std::int64_t kMaxRetries = 10;
constexpr std::int64_t kMinBudget = 1;
constexpr std::int64_t kMaxBudget = 3600;

bool IsAlnumAscii(char c) { return util::IsAlphaAscii(c) || util::IsDigit(c); }

bool IsKeyCharacter(char c) { return IsAlnumAscii(c) || c == '.' || c == '_' || c == '-'; }

bool IsLoginCharacter(char c) { return IsAlnumAscii(c) || c == '-'; }

// Whether text is a comment key: 1 to 64 of A-Z, a-z, 0-9, ".", "_" and "-".
bool IsKey(std::string_view text) {
  return !text.empty() && text.size() <= kMaxKeySize &&
         std::all_of(text.begin(), text.end(), IsKeyCharacter);
}

// Whether text is a login of at most 64 bytes: A-Z, a-z, 0-9 and "-", at least one,
// then perhaps "[bot]".
bool IsLogin(std::string_view text) {
  if (text.size() > kMaxLoginSize) return false;
  if (text.ends_with(kBotSuffix)) text.remove_suffix(kBotSuffix.size());
  return !text.empty() && std::all_of(text.begin(), text.end(), IsLoginCharacter);
}

// The whole number text from min to max, or none.
std::optional<std::int64_t> NumberWithin(std::string_view text, std::int64_t min,
                                         std::int64_t max) {
  const std::optional<std::int64_t> parsed = util::ParseInt64(text, util::Sign::kNone);
  if (!parsed || *parsed < min || *parsed > max) return std::nullopt;
  return parsed;
}

// The rule of a whole number from min to max, unit (if any) after "number".
std::string NumberRule(std::string_view unit, std::int64_t min, std::int64_t max) {
  std::string rule = "a whole number ";
  if (!unit.empty()) rule.append(unit).append(" ");
  return rule.append("from ")
      .append(std::to_string(min))
      .append(" to ")
      .append(std::to_string(max));
}

// A word a variable accepts and the value it stands for.
template <typename T>
struct Word {
  std::string_view text;
  T value;
};

constexpr Word<CommentMode> kCommentModes[] = {{"create", CommentMode::kCreate},
                                               {"update", CommentMode::kUpdate},
                                               {"replace", CommentMode::kReplace}};
constexpr Word<FailureMode> kFailureModes[] = {{"fail", FailureMode::kFail},
                                               {"warn", FailureMode::kWarn}};
constexpr Word<bool> kSwitch[] = {{"1", true}, {"0", false}};

// The rule of a choice between words, each quoted: "\"a\" or \"b\"", "\"a\", \"b\" or \"c\"".
template <typename T, std::size_t kCount>
std::string ChoiceRule(const Word<T> (&words)[kCount]) {
  static_assert(kCount >= 2);
  std::string rule;
  for (std::size_t i = 0; i < kCount; ++i) {
    if (i > 0) rule.append(i + 1 == kCount ? " or " : ", ");
    rule.append(util::Quote(words[i].text));
  }
  return rule;
}

// Stores in target the value of the word that value is; false when it is none.
template <typename T, std::size_t kCount>
bool ReadChoice(const Word<T> (&words)[kCount], std::string_view value, T& target) {
  for (const Word<T>& word : words) {
    if (word.text == value) {
      target = word.value;
      return true;
    }
  }
  return false;
}

std::string CommentModeRule() { return ChoiceRule(kCommentModes); }
std::string KeyRule() {
  return "1 to " + std::to_string(kMaxKeySize) +
         R"( characters of A-Z, a-z, 0-9, ".", "_" and "-")";
}
std::string AuthorRule() {
  return "a login of 1 to " + std::to_string(kMaxLoginSize) +
         R"( characters of A-Z, a-z, 0-9 and "-", optionally ending in )" + util::Quote(kBotSuffix);
}
std::string LimitRule() { return NumberRule("", kMinLimit, kMaxLimit); }
std::string SwitchRule() { return ChoiceRule(kSwitch); }
std::string RetriesRule() { return NumberRule("", kMinRetries, kMaxRetries); }
std::string BudgetRule() { return NumberRule("of seconds", kMinBudget, kMaxBudget); }
std::string FailureModeRule() { return ChoiceRule(kFailureModes); }
std::string CommitRule() {
  return std::to_string(kSha1Digits) + " or " + std::to_string(kSha256Digits) +
         " hexadecimal digits";
}

bool ReadCommentMode(std::string_view value, Settings& settings) {
  return ReadChoice(kCommentModes, value, settings.comment_mode);
}

bool ReadKey(std::string_view value, Settings& settings) {
  if (!IsKey(value)) return false;
  settings.comment_key = std::string(value);
  return true;
}

bool ReadAuthor(std::string_view value, Settings& settings) {
  if (!IsLogin(value)) return false;
  settings.comment_author = std::string(value);
  return true;
}

bool ReadLimit(std::string_view value, Settings& settings) {
  const std::optional<std::int64_t> limit = NumberWithin(value, kMinLimit, kMaxLimit);
  if (limit) settings.comment_limit = *limit;
  return limit.has_value();
}

bool ReadOnFailure(std::string_view value, Settings& settings) {
  return ReadChoice(kSwitch, value, settings.comment_on_failure);
}

bool ReadRetries(std::string_view value, Settings& settings) {
  const std::optional<std::int64_t> count = NumberWithin(value, kMinRetries, kMaxRetries);
  if (count) settings.retries = static_cast<int>(*count);
  return count.has_value();
}

bool ReadBudget(std::string_view value, Settings& settings) {
  const std::optional<std::int64_t> seconds = NumberWithin(value, kMinBudget, kMaxBudget);
  if (seconds) settings.retry_budget = std::chrono::seconds(*seconds);
  return seconds.has_value();
}

bool ReadFailureMode(std::string_view value, Settings& settings) {
  return ReadChoice(kFailureModes, value, settings.failure_mode);
}

bool ReadDryRun(std::string_view value, Settings& settings) {
  return ReadChoice(kSwitch, value, settings.dry_run);
}

std::string CiRule() {
  std::string rule = util::Quote(kCiAuto) + " or one of ";
  const std::vector<std::string_view> names = CiNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) rule.append(", ");
    rule.append(util::Quote(names[i]));
  }
  return rule;
}

bool ReadCiChoice(std::string_view value, Settings& settings) {
  if (!IsCiChoice(value)) return false;
  settings.ci_choice = std::string(value);
  return true;
}

bool ReadCommit(std::string_view value, Settings& settings) {
  if (!IsCommitName(value)) return false;
  settings.commit = util::ToLowerAscii(value);
  return true;
}

bool ReadStepSummary(std::string_view value, Settings& settings) {
  return ReadChoice(kSwitch, value, settings.step_summary);
}

// One TUVO_EVAL_ variable: its name, the reader that stores an accepted value
// (false for a value that breaks the rule) and the rule as its refusal states it.
struct Variable {
  const char* name;
  bool (*read)(std::string_view value, Settings& settings);
  std::string (*rule)();
};

// The variables in the order they are checked: the first refused one is reported.
constexpr Variable kVariables[] = {
    {"TUVO_EVAL_COMMENT_MODE", ReadCommentMode, CommentModeRule},
    {"TUVO_EVAL_COMMENT_KEY", ReadKey, KeyRule},
    {"TUVO_EVAL_COMMENT_AUTHOR", ReadAuthor, AuthorRule},
    {"TUVO_EVAL_COMMENT_LIMIT", ReadLimit, LimitRule},
    {"TUVO_EVAL_COMMENT_ON_FAILURE", ReadOnFailure, SwitchRule},
    {"TUVO_EVAL_RETRIES", ReadRetries, RetriesRule},
    {"TUVO_EVAL_RETRY_BUDGET", ReadBudget, BudgetRule},
    {"TUVO_EVAL_COMMENT_FAILURE", ReadFailureMode, FailureModeRule},
    {"TUVO_EVAL_DRY_RUN", ReadDryRun, SwitchRule},
    {"TUVO_EVAL_COMMIT", ReadCommit, CommitRule},
    {"TUVO_EVAL_CI", ReadCiChoice, CiRule},
    {"TUVO_EVAL_STEP_SUMMARY", ReadStepSummary, SwitchRule},
};

// What the explicit variables leave empty, for the CI to supply.
WantedDetails WantedFromCi(const Settings& settings) {
  WantedDetails wanted;
  wanted.owner = util::Env("DRAVIK_PROJECT_USERNAME").empty();
  wanted.repo = util::Env("DRAVIK_PROJECT_REPONAME").empty();
  wanted.pull_request = util::Env("DRAVIK_PULL_REQUEST").empty();
  wanted.commit = !settings.commit.has_value();
  return wanted;
}

}  // namespace

std::string_view CommentModeName(CommentMode mode) {
  for (const Word<CommentMode>& word : kCommentModes) {
    if (word.value == mode) return word.text;
  }
  return {};
}

util::Result<Settings> ReadSettings() {
  Settings settings;
  for (const Variable& variable : kVariables) {
    const std::string_view value = util::Env(variable.name);
    if (!value.empty() && !variable.read(value, settings)) {
      return Refusal(variable.name, variable.rule(), value);
    }
  }
  if (!settings.ci_choice.empty()) {
    util::Result<CiDetails> ci = ReadCiDetails(settings.ci_choice, WantedFromCi(settings));
    if (!ci.ok()) return ci.error();
    settings.ci = std::move(ci.value());
    if (settings.ci.commit) settings.commit = settings.ci.commit;
  }
  return settings;
}

std::vector<std::string_view> SettingNames() {
  std::vector<std::string_view> names;
  for (const Variable& variable : kVariables) names.emplace_back(variable.name);
  return names;
}

}  // namespace tuvo::clients
