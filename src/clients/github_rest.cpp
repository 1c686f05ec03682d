#include "clients/github_rest.h"

#include <time.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "util/json_string.h"
#include "util/parse_int.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

using Json = nlohmann::json;

bool IsUnreserved(char c) {
  return util::IsAlphaAscii(c) || util::IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

void AppendPercent(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// now as whole seconds since the Unix epoch, rounded down, and the nanoseconds
// past that second. Reset times stay in seconds: converting one to the clock's
// nanoseconds overflows for any year after 2262.
std::pair<std::int64_t, std::int64_t> SplitSeconds(WallClock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  return {seconds.count(),
          std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count()};
}

std::int64_t HeaderNumber(const std::vector<HttpHeader>& headers, std::string_view name) {
  const std::string* value = FindHeader(headers, name);
  if (value == nullptr) return 0;
  return util::ParseInt64(*value, util::Sign::kOptional).value_or(0);
}

// "METHOD ADDRESS: STATUS MESSAGE", the common start of the answer errors.
std::string ErrorHead(std::string_view method, std::string_view url, int status,
                      std::string_view message) {
  std::string text(method);
  text += ' ';
  text += url;
  text += ": ";
  text += std::to_string(status);
  text += ' ';
  text += message;
  return text;
}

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
ErrorBody DecodeErrorBody(const HttpAnswer& answer) {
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

// The reader's text without its "[json.exception....] " prefix.
std::string ReaderText(const std::exception& error) {
  std::string_view text = error.what();
  const std::size_t end = text.find("] ");
  if (text.starts_with("[json.exception.") && end != std::string_view::npos) {
    text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// The first JSON value of a 2xx answer's body; an empty body gives null, data
// after the value is ignored. A body cut off before the value ends gives the
// read failure as the error.
util::Result<Json> DecodeFirstValue(const HttpAnswer& answer) {
  if (answer.body.empty()) {
    if (answer.body_error) return util::Error("failed reading the answer: " + *answer.body_error);
    return Json();
  }
  std::istringstream in(answer.body);
  Json value;
  try {
    in >> value;
  } catch (const Json::parse_error& error) {
    if (answer.body_error && error.byte > answer.body.size()) {
      return util::Error("failed reading the answer: " + *answer.body_error);
    }
    return util::Error(ReaderText(error));
  } catch (const Json::exception& error) {
    return util::Error(ReaderText(error));
  }
  return value;
}

// An error for a top-level value that is neither an object nor null.
std::optional<util::Error> CheckObject(const Json& value, const char* what) {
  if (value.is_object() || value.is_null()) return std::nullopt;
  return util::Error(std::string("cannot decode ") + value.type_name() + " as " + what);
}

// The comment object around a text, encoded as it is read; the size comes from
// a counting pass, so nothing but the text itself is ever held whole.
class CommentBodySource final : public BodySource {
 public:
  explicit CommentBodySource(std::string_view text)
      : text_(text),
        size_(kHead.size() + util::JsonStringSize(text) + kTail.size()),
        writer_(text) {}

  std::uint64_t size() const override { return size_; }

  void Rewind() override {
    head_sent_ = 0;
    tail_sent_ = 0;
    writer_ = util::JsonStringWriter(text_);
  }

  std::size_t Read(char* buffer, std::size_t capacity) override {
    std::size_t written = TakeFixed(kHead, head_sent_, buffer, capacity);
    if (written < capacity && head_sent_ == kHead.size()) {
      // The writer's 0 marks the end of the text's form; only then comes the tail.
      std::size_t n;
      while (written < capacity && (n = writer_.Write(buffer + written, capacity - written)) > 0) {
        written += n;
      }
      if (written < capacity)
        written += TakeFixed(kTail, tail_sent_, buffer + written, capacity - written);
    }
    return written;
  }

 private:
  static constexpr std::string_view kHead = "{\"body\":";
  static constexpr std::string_view kTail = "}\n";

  // Copies what is left of fixed after sent bytes into buffer, as far as it fits.
  static std::size_t TakeFixed(std::string_view fixed, std::size_t& sent, char* buffer,
                               std::size_t capacity) {
    const std::size_t n = fixed.substr(sent).copy(buffer, capacity);
    sent += n;
    return n;
  }

  std::string_view text_;
  std::uint64_t size_;
  util::JsonStringWriter writer_;
  std::size_t head_sent_ = 0;
  std::size_t tail_sent_ = 0;
};

}  // namespace

std::string PathSegment(std::string_view text) {
  std::string out;
  if (text == "." || text == "..") {
    for (std::size_t i = 0; i < text.size(); ++i) AppendPercent(out, '.');
    return out;
  }
  for (const char c : text) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      AppendPercent(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::shared_ptr<BodySource> CommentBody(std::string_view text) {
  return std::make_shared<CommentBodySource>(text);
}

RateRecord ParseRate(const std::vector<HttpHeader>& headers) {
  RateRecord rate;
  rate.limit = HeaderNumber(headers, "X-RateLimit-Limit");
  rate.remaining = HeaderNumber(headers, "X-RateLimit-Remaining");
  const std::int64_t reset = HeaderNumber(headers, "X-RateLimit-Reset");
  if (reset != 0) rate.reset = reset;
  return rate;
}

std::optional<ApiError> RateLimitPreCheck(std::string_view method, std::string_view url,
                                          const RateRecord& rate, WallClock::time_point now) {
  if (!rate.reset || rate.remaining != 0) return std::nullopt;
  // now < reset exactly when the whole second of now lies before reset.
  if (*rate.reset <= SplitSeconds(now).first) return std::nullopt;
  const std::string message = "API rate limit of " + std::to_string(rate.limit) +
                              " still exceeded until " + FormatLocalTime(*rate.reset) +
                              ", not making remote request.";
  return ApiError{ApiErrorKind::kRateLimit,
                  ErrorHead(method, url, 403, message) + " " + FormatRateWait(rate.reset, now),
                  std::nullopt};
}

std::string FormatRateWait(std::optional<std::int64_t> reset, WallClock::time_point now) {
  if (!reset) return "[rate reset time unknown]";
  const auto [now_seconds, fraction] = SplitSeconds(now);
  constexpr std::int64_t kHalf = 500'000'000;
  const bool behind = *reset < now_seconds || (*reset == now_seconds && fraction > 0);
  // The distance is whole - fraction ahead and whole + fraction behind; rounding
  // half up in integers, since the whole seconds can exceed what a double holds
  // exactly. Unsigned subtraction: the true difference always fits.
  const std::uint64_t whole =
      behind ? static_cast<std::uint64_t>(now_seconds) - static_cast<std::uint64_t>(*reset)
             : static_cast<std::uint64_t>(*reset) - static_cast<std::uint64_t>(now_seconds);
  const std::uint64_t total =
      behind ? whole + (fraction >= kHalf ? 1 : 0) : whole - (fraction > kHalf ? 1 : 0);
  const std::uint64_t minutes = total / 60;
  const std::uint64_t seconds = total % 60;
  std::string wait;
  if (minutes > 0) {
    wait =
        std::to_string(minutes) + "m" + (seconds < 10 ? "0" : "") + std::to_string(seconds) + "s";
  } else {
    wait = std::to_string(seconds) + "s";
  }
  return behind ? "[rate limit was reset " + wait + " ago]" : "[rate reset in " + wait + "]";
}

std::string FormatLocalTime(std::int64_t unix_seconds) {
  // The zone can change between calls (TZ); localtime_r alone may not notice.
  tzset();
  const time_t when = static_cast<time_t>(unix_seconds);
  tm local{};
  char text[128];
  if (localtime_r(&when, &local) == nullptr ||
      strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z %Z", &local) == 0) {
    return std::to_string(unix_seconds) + " seconds after the Unix epoch";
  }
  return text;
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

ApiError JobScheduled() {
  return {ApiErrorKind::kJobScheduled, "job scheduled on GitHub side; try again later",
          std::nullopt};
}

ApiError ClassifyFailure(const HttpAnswer& answer, const RateRecord& rate,
                         WallClock::time_point now) {
  const ErrorBody body = DecodeErrorBody(answer);
  const std::string head = ErrorHead(answer.method, answer.url, answer.status, body.message);
  const std::string* otp = FindHeader(answer.headers, "X-GitHub-OTP");
  if (answer.status == 401 && otp != nullptr && otp->starts_with("required")) {
    return {ApiErrorKind::kTwoFactor, head + " " + body.details, std::nullopt};
  }
  const std::string* remaining = FindHeader(answer.headers, "X-RateLimit-Remaining");
  if (answer.status == 403 && remaining != nullptr && *remaining == "0" &&
      body.message.starts_with("API rate limit exceeded for ")) {
    return {ApiErrorKind::kRateLimit, head + " " + FormatRateWait(rate.reset, now), std::nullopt};
  }
  if (answer.status == 403 && body.documentation_url.ends_with("/v3/#abuse-rate-limits")) {
    ApiError error{ApiErrorKind::kAbuseLimit, head, std::nullopt};
    if (const std::string* retry_after = FindHeader(answer.headers, "Retry-After")) {
      error.retry_after = util::ParseInt64(*retry_after, util::Sign::kOptional).value_or(0);
    }
    return error;
  }
  return {ApiErrorKind::kStatus, head + " " + body.details, std::nullopt};
}

util::Result<PullRequest> DecodePullRequest(const HttpAnswer& answer) {
  util::Result<Json> value = DecodeFirstValue(answer);
  if (!value.ok()) return value.error();
  if (auto wrong = CheckObject(value.value(), "a pull request")) return *wrong;
  PullRequest pull;
  if (value.value().is_null()) return pull;
  const auto number = value.value().find("number");
  if (number == value.value().end() || number->is_null()) return pull;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const bool fits = number->is_number_integer() &&
                    (!number->is_number_unsigned() || number->get<std::uint64_t>() <= kMax);
  if (fits) {
    pull.number = number->get<std::int64_t>();
    return pull;
  }
  const std::string found = number->is_number() ? "number " + number->dump() : number->type_name();
  return util::Error("cannot decode " + found +
                     " as the member \"number\" of a pull request, a 64-bit integer");
}

util::Result<IssueComment> DecodeIssueComment(const HttpAnswer& answer) {
  util::Result<Json> value = DecodeFirstValue(answer);
  if (!value.ok()) return value.error();
  if (auto wrong = CheckObject(value.value(), "an issue comment")) return *wrong;
  return IssueComment{};
}

}  // namespace tuvo::clients
