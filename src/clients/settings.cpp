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

constexpr std::size_t kMaxKeySize = 64;
constexpr std::size_t kMaxLoginSize = 64;
constexpr std::string_view kBotSuffix = "[bot]";
constexpr std::int64_t kMinLimit = 1024;
constexpr std::int64_t kMaxLimit = 65536;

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
    const std::optional<std::int64_t> parsed = util::ParseInt64(limit, util::Sign::kNone);
    if (!parsed || *parsed < kMinLimit || *parsed > kMaxLimit) {
      return Refusal(kLimitVariable, "a whole number from 1024 to 65536", limit);
    }
    settings.comment_limit = *parsed;
  }
  if (const std::string_view on_failure = Env(kOnFailureVariable); !on_failure.empty()) {
    if (on_failure != "1" && on_failure != "0") {
      return Refusal(kOnFailureVariable, R"("1" or "0")", on_failure);
    }
    settings.comment_on_failure = on_failure == "1";
  }
  return settings;
}

}  // namespace tuvo::clients
