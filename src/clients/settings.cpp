#include "clients/settings.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "util/parse_int.h"
#include "util/quote.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

constexpr const char* kModeVariable = "TUVO_EVAL_COMMENT_MODE";
constexpr const char* kKeyVariable = "TUVO_EVAL_COMMENT_KEY";
constexpr const char* kAuthorVariable = "TUVO_EVAL_COMMENT_AUTHOR";
constexpr const char* kLimitVariable = "TUVO_EVAL_COMMENT_LIMIT";
constexpr const char* kOnFailureVariable = "TUVO_EVAL_COMMENT_ON_FAILURE";
constexpr const char* kRetriesVariable = "TUVO_EVAL_RETRIES";
constexpr const char* kBudgetVariable = "TUVO_EVAL_RETRY_BUDGET";
constexpr const char* kFailureVariable = "TUVO_EVAL_COMMENT_FAILURE";
constexpr const char* kDryRunVariable = "TUVO_EVAL_DRY_RUN";

constexpr std::size_t kMaxKeySize = 64;
constexpr std::size_t kMaxLoginSize = 64;
constexpr std::string_view kBotSuffix = "[bot]";
constexpr std::int64_t kMinLimit = 1024;
constexpr std::int64_t kMaxLimit = 65536;
constexpr std::int64_t kMaxRetries = 10;
constexpr std::int64_t kMinBudget = 1;
constexpr std::int64_t kMaxBudget = 3600;

// The variable's value; empty when it is unset.
std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// The error for a variable whose value breaks its rule: "NAME must be RULE, not "VALUE"".
util::Error Refusal(const char* name, std::string_view rule, std::string_view value) {
  std::string message(name);
  message.append(" must be ").append(rule).append(", not ").append(util::Quote(value));
  return util::Error(std::move(message));
}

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

// Whether a "1" or "0" switch is on; none for any other text.
std::optional<bool> Switch(std::string_view text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

// Reads the settings of retries, failure mode and dry run into settings.
util::Status ReadFailureSettings(Settings& settings) {
  if (const std::string_view retries = Env(kRetriesVariable); !retries.empty()) {
    const std::optional<std::int64_t> count = NumberWithin(retries, 0, kMaxRetries);
    if (!count) return Refusal(kRetriesVariable, "a whole number from 0 to 10", retries);
    settings.retries = static_cast<int>(*count);
  }
  if (const std::string_view budget = Env(kBudgetVariable); !budget.empty()) {
    const std::optional<std::int64_t> seconds = NumberWithin(budget, kMinBudget, kMaxBudget);
    if (!seconds) {
      return Refusal(kBudgetVariable, "a whole number of seconds from 1 to 3600", budget);
    }
    settings.retry_budget = std::chrono::seconds(*seconds);
  }
  if (const std::string_view mode = Env(kFailureVariable); !mode.empty()) {
    if (mode == "fail") {
      settings.failure_mode = FailureMode::kFail;
    } else if (mode == "warn") {
      settings.failure_mode = FailureMode::kWarn;
    } else {
      return Refusal(kFailureVariable, R"("fail" or "warn")", mode);
    }
  }
  if (const std::string_view dry_run = Env(kDryRunVariable); !dry_run.empty()) {
    const std::optional<bool> on = Switch(dry_run);
    if (!on) return Refusal(kDryRunVariable, R"("1" or "0")", dry_run);
    settings.dry_run = *on;
  }
  return util::OkStatus();
}

}  // namespace

util::Result<Settings> ReadSettings() {
  Settings settings;
  if (const std::string_view mode = Env(kModeVariable); !mode.empty()) {
    if (mode == "create") {
      settings.comment_mode = CommentMode::kCreate;
    } else if (mode == "update") {
      settings.comment_mode = CommentMode::kUpdate;
    } else {
      return Refusal(kModeVariable, R"("create" or "update")", mode);
    }
  }
  if (const std::string_view key = Env(kKeyVariable); !key.empty()) {
    if (!IsKey(key)) {
      return Refusal(kKeyVariable, R"(1 to 64 characters of A-Z, a-z, 0-9, ".", "_" and "-")", key);
    }
    settings.comment_key = std::string(key);
  }
  if (const std::string_view author = Env(kAuthorVariable); !author.empty()) {
    if (!IsLogin(author)) {
      return Refusal(
          kAuthorVariable,
          R"(a login of 1 to 64 characters of A-Z, a-z, 0-9 and "-", optionally ending in "[bot]")",
          author);
    }
    settings.comment_author = std::string(author);
  }
  if (const std::string_view limit = Env(kLimitVariable); !limit.empty()) {
    const std::optional<std::int64_t> parsed = NumberWithin(limit, kMinLimit, kMaxLimit);
    if (!parsed) return Refusal(kLimitVariable, "a whole number from 1024 to 65536", limit);
    settings.comment_limit = *parsed;
  }
  if (const std::string_view on_failure = Env(kOnFailureVariable); !on_failure.empty()) {
    const std::optional<bool> on = Switch(on_failure);
    if (!on) return Refusal(kOnFailureVariable, R"("1" or "0")", on_failure);
    settings.comment_on_failure = *on;
  }
  if (util::Status read = ReadFailureSettings(settings); !read.ok()) return read.error();
  return settings;
}

}  // namespace tuvo::clients
