// Reading a failed answer into its error: its error body, the rate limits it
// tells of, and whether and when the request may be tried again.
#include "clients/github/api_error.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "clients/http/url.h"
#include "util/parse_int.h"
#include "util/text.h"

namespace tuvo::clients::github {
namespace {

using Json = nlohmann::json;

// The string value of member name of object, empty when absent or not a string.
std::string StringMember(const Json& object, const char* name) {
  if (!object.is_object()) return "";
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return "";
  return found->get<std::string>();
}

// The members of an error body that the error texts use.
struct ErrorBody {
  std::string message;
  std::string documentation_url;
  std::string details = "[]";
};

// Decodes the whole body as an error body; what can't be read stays empty.
ErrorBody DecodeErrorBody(const http::HttpAnswer& answer) {
  ErrorBody decoded;
  if (answer.body_error) return decoded;
  const Json body = Json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return decoded;
  decoded.message = StringMember(body, "message");
  decoded.documentation_url = StringMember(body, "documentation_url");
  const auto errors = body.find("errors");
  if (errors == body.end() || !errors->is_array()) return decoded;
  std::vector<std::string> details;
  for (const Json& entry : *errors) {
    std::string piece = "{Resource:" + StringMember(entry, "resource");
    piece += " Field:" + StringMember(entry, "field");
    piece += " Code:" + StringMember(entry, "code");
    piece += " Message:" + StringMember(entry, "message") + "}";
    details.push_back(std::move(piece));
  }
  decoded.details = "[" + util::Join(details, " ") + "]";
  return decoded;
}

// Whether text holds "secondary rate limit" in any case.
bool MentionsSecondaryLimit(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = util::ToLowerAscii(c);
  return lower.find("secondary rate limit") != std::string::npos;
}

// Whether an answer of a 5xx status or 429 says the service fails or limits for now.
bool IsPassingStatus(int status) {
  return status == 500 || status == 502 || status == 503 || status == 504 || status == 429;
}

// The wait that a failing answer asks for: its Retry-After in whole seconds;
// else, at the primary limit, until a second after the reset; else, at a
// secondary limit, a minute; else none.
std::optional<std::chrono::milliseconds> RequestedWait(const http::HttpAnswer& answer,
                                                       const RateRecord& rate, bool primary,
                                                       bool secondary, WallClock::time_point now) {
  if (const std::string* retry_after = http::FindHeader(answer.headers, "Retry-After")) {
    if (const std::optional<std::int64_t> seconds =
            util::ParseInt64(*retry_after, util::Sign::kNone)) {
      return std::chrono::seconds(std::min<std::int64_t>(*seconds, kLongestWait.count()));
    }
  }
  if (primary && rate.reset) return UntilAfterReset(*rate.reset, now);
  if (secondary) return std::chrono::seconds(60);
  return std::nullopt;
}

// The retry advice and rate-limit flag of a failing answer.
void AdviseOn(const http::HttpAnswer& answer, const RateRecord& rate, const ErrorBody& body,
              WallClock::time_point now, ApiError& error) {
  const std::string* remaining = http::FindHeader(answer.headers, "X-RateLimit-Remaining");
  const bool primary = remaining != nullptr && *remaining == "0";
  const bool secondary = MentionsSecondaryLimit(body.message) ||
                         body.documentation_url.ends_with("/v3/#abuse-rate-limits");
  const bool limiting = answer.status == 403 || answer.status == 429;
  error.rate_limited = limiting && (primary || secondary);
  if (!error.rate_limited && !IsPassingStatus(answer.status)) return;
  error.retry.when = RetryAdvice::When::kAlways;
  error.retry.wait = RequestedWait(answer, rate, primary, secondary, now);
}

// The error of a failing answer, classified by status, headers and error body.
ApiError ClassifyByBody(const http::HttpAnswer& answer, const RateRecord& rate,
                        const ErrorBody& body, WallClock::time_point now) {
  const std::string head = ErrorHead(answer.method, answer.url, answer.status, body.message);
  const std::string* otp = http::FindHeader(answer.headers, "X-GitHub-OTP");
  if (answer.status == 401 && otp != nullptr && otp->starts_with("required")) {
    return {ApiErrorKind::kTwoFactor, head + " " + body.details, std::nullopt, false, {}};
  }
  const std::string* remaining = http::FindHeader(answer.headers, "X-RateLimit-Remaining");
  if (answer.status == 403 && remaining != nullptr && *remaining == "0" &&
      body.message.starts_with("API rate limit exceeded for ")) {
    return {ApiErrorKind::kRateLimit,
            head + " " + FormatRateWait(rate.reset, now),
            std::nullopt,
            false,
            {}};
  }
  if (answer.status == 403 && body.documentation_url.ends_with("/v3/#abuse-rate-limits")) {
    ApiError error{ApiErrorKind::kAbuseLimit, head, std::nullopt, false, {}};
    if (const std::string* retry_after = http::FindHeader(answer.headers, "Retry-After")) {
      error.retry_after = util::ParseInt64(*retry_after, util::Sign::kOptional).value_or(0);
    }
    return error;
  }
  return {ApiErrorKind::kStatus, head + " " + body.details, std::nullopt, false, {}};
}

}  // namespace

std::string ErrorHead(std::string_view method, std::string_view url, int status,
                      std::string_view message) {
  std::string text(method);
  text += ' ';
  text += http::WithoutUserInfo(url);
  text += ": ";
  text += std::to_string(status);
  text += ' ';
  text += message;
  return text;
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

ApiError JobScheduled() {
  return {ApiErrorKind::kJobScheduled,
          "job scheduled on GitHub side; try again later",
          std::nullopt,
          false,
          {}};
}

ApiError ClassifyFailure(const http::HttpAnswer& answer, const RateRecord& rate,
                         WallClock::time_point now) {
  const ErrorBody body = DecodeErrorBody(answer);
  ApiError error = ClassifyByBody(answer, rate, body, now);
  AdviseOn(answer, rate, body, now, error);
  return error;
}

std::optional<ApiError> RateLimitPreCheck(std::string_view method, std::string_view url,
                                          const RateRecord& rate, WallClock::time_point now) {
  if (!rate.reset || rate.remaining != 0) return std::nullopt;
  // now < reset exactly when the whole second of now lies before reset.
  const auto now_seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
  if (*rate.reset <= now_seconds.count()) return std::nullopt;
  const std::string message = "API rate limit of " + std::to_string(rate.limit) +
                              " still exceeded until " + FormatLocalTime(*rate.reset) +
                              ", not making remote request.";
  ApiError refusal{ApiErrorKind::kRateLimit,
                   ErrorHead(method, url, 403, message) + " " + FormatRateWait(rate.reset, now),
                   std::nullopt,
                   false,
                   {}};
  // As if answered by the primary limit: tried again a second after the reset.
  refusal.rate_limited = true;
  refusal.retry = {RetryAdvice::When::kAlways, UntilAfterReset(*rate.reset, now)};
  return refusal;
}

}  // namespace tuvo::clients::github
