// The answer side of the REST client: status, headers and body come from the
// fuzz input and go through rate parsing, the rate pre-check, classification,
// error-body decoding and object decoding (a pull request, a list of them, a
// comment, the answer to hiding one). Each result is checked against a plain reference written here,
// not only for crashes.
//
// Input: "METHOD STATUS[ cut]\n", header lines "Name: value\n", an empty line,
// then the body. "cut" marks the body as cut off by a read failure.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/github/api_error.h"
#include "clients/github/rate.h"
#include "clients/github/resources.h"
#include "clients/http/message.h"

namespace {

using tuvo::clients::github::ApiError;
using tuvo::clients::github::ApiErrorKind;
using tuvo::clients::github::RateRecord;
using tuvo::clients::github::WallClock;
using tuvo::clients::http::HttpAnswer;
using tuvo::clients::http::HttpHeader;
using Json = nlohmann::json;

// Each parsed answer carries this URL, and the expected error texts pick it up from there, so the
// fuzz input never has to supply one.
constexpr std::string_view kUrl = "https://127.0.0.1:8443/repos/octo-org/evals/pulls/42";
constexpr std::int64_t kNowSeconds = 1700000000;
// Half a second past kNowSeconds, so rounding of the wait is exercised.
const WallClock::time_point kNow =
    WallClock::time_point(std::chrono::seconds(kNowSeconds)) + std::chrono::milliseconds(500);

// Aborting is what makes a broken property count as a crash for the fuzzer. The detail goes on a
// second line, so it can hold the offending text or JSON.
[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "property violated: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Splits the input into the answer it describes.
HttpAnswer ParseInput(std::string_view input) {
  HttpAnswer answer;
  answer.url = std::string(kUrl);
  // Without a newline the whole input is the first line. The remainder must then be set to empty
  // by hand, because npos + 1 wraps to 0 and would hand back the same text again.
  std::size_t end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  // A first line without a blank is all method, and the status text is then empty.
  const std::size_t blank = line.find(' ');
  answer.method = std::string(line.substr(0, blank));
  std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
  const std::string_view status = rest.substr(0, rest.find(' '));
  // from_chars leaves answer.status as it was when the text has no leading number or one out of
  // range. Trailing characters are ignored, so "404x" reads as 404.
  std::from_chars(status.data(), status.data() + status.size(), answer.status);
  // The blank before "cut" is part of the test: "GET 200 cut" marks the body as cut off, "GET cut"
  // does not. Later checks ask only whether body_error is present.
  if (rest.ends_with(" cut")) answer.body_error = "transfer closed with 1 bytes remaining to read";
  // The headers end at the first empty line or with the input. In the second case nothing is left
  // and the body is empty.
  while (!input.empty()) {
    end = input.find('\n');
    line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (line.empty()) break;
    // A line without a colon becomes a header with that name and an empty value. Only leading
    // blanks are dropped from a value, so "5 " keeps its trailing blank and later fails to read as
    // a number.
    const std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // Repeated names are all kept in input order; Header then answers with the first.
    answer.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  answer.body = std::string(input);
  return answer;
}

// Folds ASCII letters only, independent of the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Finds the first header of that name, ignoring case. Null means absent, which callers tell apart
// from a present but empty value. The pointer refers into answer and is good only while its
// headers stay unchanged.
const std::string* Header(const HttpAnswer& answer, std::string_view name) {
  for (const HttpHeader& header : answer.headers) {
    if (header.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i)
      same = same && Lower(header.name[i]) == Lower(name[i]);
    if (same) return &header.value;
  }
  return nullptr;
}

// A decimal number with an optional sign that fits 64 bits.
std::optional<std::int64_t> Decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A sign with no digits after it is no number.
  if (text.empty()) return std::nullopt;
  // The limit is one above INT64_MAX, so that the digits of INT64_MIN can be collected before the
  // sign is applied.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the product cannot overflow. After 922337203685477580 a digit 8
    // passes and gives exactly 2^63, while a 9 lowers the bound to 922337203685477579 and is
    // refused.
    if (magnitude > (kLimit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) {
    // 2^63 is valid only with a minus sign.
    if (magnitude == kLimit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  // INT64_MIN is returned directly, since its magnitude has no positive signed counterpart to
  // negate.
  return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min()
                             : -static_cast<std::int64_t>(magnitude);
}

// A missing header and one that does not read as a number both count as 0.
std::int64_t HeaderNumber(const HttpAnswer& answer, std::string_view name) {
  const std::string* value = Header(answer, name);
  return value != nullptr ? Decimal(*value).value_or(0) : 0;
}

// The wait from kNow to reset, worked out in whole seconds: kNow lies half a
// second past kNowSeconds, so a reset ahead is reset - kNowSeconds - 1/2 away
// and rounds to reset - kNowSeconds; one behind rounds to kNowSeconds - reset + 1.
std::string Wait(std::optional<std::int64_t> reset) {
  if (!reset) return "[rate reset time unknown]";
  // A reset equal to kNowSeconds is already half a second past, so it counts as behind and gives a
  // total of 1: "[rate limit was reset 1s ago]".
  const bool behind = *reset <= kNowSeconds;
  // Unsigned subtraction: the true distance always fits 64 unsigned bits.
  const std::uint64_t total =
      behind ? static_cast<std::uint64_t>(kNowSeconds) - static_cast<std::uint64_t>(*reset) + 1
             : static_cast<std::uint64_t>(*reset) - static_cast<std::uint64_t>(kNowSeconds);
  std::string wait;
  // From a minute on, seconds take two digits and minutes are not split into hours: 59 gives
  // "59s", 65 gives "1m05s" and 3600 gives "60m00s".
  if (total >= 60) {
    const std::uint64_t seconds = total % 60;
    wait = std::to_string(total / 60) + "m" + (seconds < 10 ? "0" : "") + std::to_string(seconds) +
           "s";
  } else {
    wait = std::to_string(total) + "s";
  }
  return behind ? "[rate limit was reset " + wait + " ago]" : "[rate reset in " + wait + "]";
}

std::string Member(const Json& object, const char* name) {
  // Anything but a string member reads as empty text. The contains test must come before the
  // lookup, because operator[] on a const object requires the key to exist. A body that failed to
  // parse is not an object, so it ends here too.
  if (!object.is_object() || !object.contains(name) || !object[name].is_string()) return "";
  return object[name].get<std::string>();
}

void CheckRate(const HttpAnswer& answer, const RateRecord& rate) {
  // A reset of 0, whether sent, missing or unreadable, must be recorded as no reset time at all.
  const std::int64_t reset = HeaderNumber(answer, "X-RateLimit-Reset");
  if (rate.limit != HeaderNumber(answer, "X-RateLimit-Limit") ||
      rate.remaining != HeaderNumber(answer, "X-RateLimit-Remaining") ||
      rate.reset != (reset != 0 ? std::optional<std::int64_t>(reset) : std::nullopt)) {
    Fail("rate figures differ from the headers");
  }
}

void CheckPreCheck(const HttpAnswer& answer, const RateRecord& rate) {
  const std::optional<ApiError> refused =
      tuvo::clients::github::RateLimitPreCheck(answer.method, answer.url, rate, kNow);
  // A missing remaining header counts as 0 and so can refuse too. The strict comparison in whole
  // seconds matches kNow: a reset at kNowSeconds itself has already passed.
  const bool expected = rate.reset && rate.remaining == 0 && *rate.reset > kNowSeconds;
  if (refused.has_value() != expected) Fail("pre-check refuses the wrong requests");
  if (!refused) return;
  // Only the beginning and the end of the text are compared; the moment written between them is
  // not.
  const std::string head = answer.method + " " + answer.url + ": 403 API rate limit of " +
                           std::to_string(rate.limit) + " still exceeded until ";
  const std::string tail = ", not making remote request. " + Wait(rate.reset);
  if (refused->kind != ApiErrorKind::kRateLimit || !refused->text.starts_with(head) ||
      !refused->text.ends_with(tail)) {
    Fail("pre-check text", refused->text);
  }
}

void CheckFailure(const HttpAnswer& answer, const RateRecord& rate) {
  const ApiError error = tuvo::clients::github::ClassifyFailure(answer, rate, kNow);
  Json body;
  // A cut-off body is not parsed even if it is complete JSON: body stays null, the message is
  // empty and the details are "[]".
  if (!answer.body_error) body = Json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  const std::string message = Member(body, "message");
  std::string details = "[";
  if (body.is_object() && body.contains("errors") && body["errors"].is_array()) {
    // Every entry is listed, even one that is no object, which gives "{Resource: Field: Code:
    // Message:}". The size test puts a blank between entries but not before the first.
    for (const Json& entry : body["errors"]) {
      if (details.size() > 1) details += " ";
      details += "{Resource:" + Member(entry, "resource") + " Field:" + Member(entry, "field") +
                 " Code:" + Member(entry, "code") + " Message:" + Member(entry, "message") + "}";
    }
  }
  details += "]";
  // An empty message still leaves its blank, so a status 500 without a body ends in "500  []" with
  // two blanks.
  const std::string head =
      answer.method + " " + answer.url + ": " + std::to_string(answer.status) + " " + message;

  const std::string* otp = Header(answer, "X-GitHub-OTP");
  const std::string* remaining = Header(answer, "X-RateLimit-Remaining");
  const std::string* retry = Header(answer, "Retry-After");
  ApiErrorKind kind = ApiErrorKind::kStatus;
  std::string text = head + " " + details;
  // The order of the tests matters: a 403 that meets both the rate and the abuse conditions is a
  // rate limit. The remaining header is compared as text, so "00" does not count here although it
  // parses as 0. The two-factor case changes the kind but keeps the text with details.
  if (answer.status == 401 && otp != nullptr && otp->rfind("required", 0) == 0) {
    kind = ApiErrorKind::kTwoFactor;
  } else if (answer.status == 403 && remaining != nullptr && *remaining == "0" &&
             message.rfind("API rate limit exceeded for ", 0) == 0) {
    kind = ApiErrorKind::kRateLimit;
    text = head + " " + Wait(rate.reset);
  } else if (answer.status == 403 &&
             Member(body, "documentation_url").ends_with("/v3/#abuse-rate-limits")) {
    kind = ApiErrorKind::kAbuseLimit;
    text = head;
  }
  if (error.kind != kind) Fail("wrong error kind", error.text);
  if (error.text != text) Fail("wrong error text", error.text + "\nexpected:\n" + text);
  // Only an abuse limit carries a retry time. An unreadable Retry-After gives 0, a missing one
  // gives none.
  const std::optional<std::int64_t> retry_after =
      kind == ApiErrorKind::kAbuseLimit && retry != nullptr
          ? std::optional<std::int64_t>(Decimal(*retry).value_or(0))
          : std::nullopt;
  if (error.retry_after != retry_after) Fail("wrong Retry-After");
}

// The text at pointer in value, when there is one.
std::optional<std::string> TextAt(const Json& value, const char* pointer) {
  // contains comes first because at throws on a path that does not exist. A missing or non-string
  // member gives nullopt, and SameTexts then requires the decoded field to be absent as well.
  const Json::json_pointer path(pointer);
  if (!value.contains(path) || !value.at(path).is_string()) return std::nullopt;
  return value.at(path).get<std::string>();
}

// Whether pull holds the members of object that a pull request's decoding keeps.
bool SameTexts(const tuvo::clients::github::PullRequest& pull, const Json& object) {
  return pull.state == TextAt(object, "/state") && pull.head_sha == TextAt(object, "/head/sha") &&
         pull.base_full_name == TextAt(object, "/base/repo/full_name");
}

// The integer number of object when it fits 64 bits.
std::optional<std::int64_t> FittingNumber(const Json& object) {
  if (!object.contains("number")) return std::nullopt;
  const Json& member = object["number"];
  if (!member.is_number_integer()) return std::nullopt;
  // The library holds non-negative integers as unsigned, so a value above INT64_MAX would turn
  // negative in the signed read below.
  if (member.is_number_unsigned() &&
      member.get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return member.get<std::int64_t>();
}

// A list of pull requests decodes as the objects in value, each item alone.
void CheckPullList(const HttpAnswer& answer, const Json& value) {
  const auto pulls = tuvo::clients::github::DecodePullRequestList(answer);
  if (!value.is_array() && !value.is_null()) {
    if (pulls.ok()) Fail("a non-list decoded as pull requests");
    return;
  }
  if (!pulls.ok()) Fail("a list of pull requests refused", pulls.error().message());
  // next counts the decoded pull requests in step with the objects of the array. Other items are
  // skipped, and null is walked as an empty list. For [{"number":1}, 5, {"number":"x"}] two are
  // expected, the second without a number.
  std::size_t next = 0;
  for (const Json& item : value.is_array() ? value : Json::array()) {
    if (!item.is_object()) continue;
    if (next == pulls.value().size()) Fail("a pull request left out of the list");
    const auto& pull = pulls.value()[next++];
    if (pull.number != FittingNumber(item) || !SameTexts(pull, item)) {
      Fail("a listed pull request decoded wrong", item.dump());
    }
  }
  if (next != pulls.value().size()) Fail("a pull request in the list that is none");
}

// A minimizeComment answer counts only as an object without errors whose
// data.minimizeComment.minimizedComment.isMinimized is true.
void CheckMinimized(const HttpAnswer& answer, const Json& value) {
  const tuvo::util::Status checked = tuvo::clients::github::CheckMinimized(answer);
  bool minimized = false;
  // An "errors" member that is null counts as no errors, but an empty array there already makes
  // the answer fail.
  if (value.is_object() && (!value.contains("errors") || value["errors"].is_null())) {
    const Json* level = &value;
    for (const char* key : {"data", "minimizeComment", "minimizedComment", "isMinimized"}) {
      // Steps down one key at a time; a missing key or a level that is no object ends the walk
      // with null. Only the boolean true counts at the end, not 1 or "true".
      level = level->is_object() && level->contains(key) ? &(*level)[key] : nullptr;
      if (level == nullptr) break;
    }
    minimized = level != nullptr && level->is_boolean() && level->get<bool>();
  }
  if (checked.ok() != minimized) Fail("minimizeComment answer", value.dump());
}

void CheckSuccess(const HttpAnswer& answer) {
  const auto pull = tuvo::clients::github::DecodePullRequest(answer);
  const auto comment = tuvo::clients::github::DecodeIssueComment(answer);
  // This holds one way only: a number that does not fit refuses the pull request while the same
  // object still decodes as a comment.
  if (pull.ok() != comment.ok() && pull.ok()) Fail("a pull request that is no comment object");
  if (answer.status == 202 && tuvo::clients::github::JobScheduled().text !=
                                  "job scheduled on GitHub side; try again later") {
    Fail("job-scheduled text");
  }
  if (answer.body.empty()) {
    // An empty body is an accepted, empty pull request unless the read failed; then it must be an
    // error.
    if (pull.ok() == answer.body_error.has_value()) Fail("empty body");
    if (pull.ok() && pull.value().number) Fail("number from an empty body");
    if (!pull.ok() && !pull.error().message().starts_with("failed reading the answer: ")) {
      Fail("read failure text", pull.error().message());
    }
    return;
  }
  // A body that is exactly one JSON value decides the outcome on its own.
  if (!Json::accept(answer.body)) return;
  // From here the body is complete JSON, and a read failure no longer affects what is expected.
  const Json value = Json::parse(answer.body);
  CheckPullList(answer, value);
  CheckMinimized(answer, value);
  if (!value.is_object() && !value.is_null()) {
    if (pull.ok() || comment.ok()) Fail("a non-object decoded");
    return;
  }
  if (!comment.ok()) Fail("an object refused as a comment", comment.error().message());
  std::optional<std::int64_t> number;
  bool fits = true;
  // A missing or null number is accepted as none. A fraction, a string or an integer above
  // INT64_MAX must refuse the whole pull request, unlike in a list, where only that item's number
  // is dropped.
  if (value.is_object() && value.contains("number") && !value["number"].is_null()) {
    const Json& member = value["number"];
    fits = member.is_number_integer() &&
           (member.is_number_unsigned()
                ? member.get<std::uint64_t>() <=
                      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                : true);
    if (fits) number = member.get<std::int64_t>();
  }
  if (pull.ok() != fits) Fail("number decoding", pull.ok() ? "" : pull.error().message());
  if (pull.ok() && pull.value().number != number) Fail("wrong number");
  // A null body decodes too, but has no texts to compare.
  if (pull.ok() && value.is_object() && !SameTexts(pull.value(), value)) Fail("wrong texts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const HttpAnswer answer = ParseInput(std::string_view(reinterpret_cast<const char*>(data), size));
  // The rate record is checked against the headers first, because the pre-check and the failure
  // texts are then judged with its figures.
  const RateRecord rate = tuvo::clients::github::ParseRate(answer.headers);
  CheckRate(answer, rate);
  CheckPreCheck(answer, rate);
  if (tuvo::clients::github::IsSuccess(answer.status) !=
      (answer.status >= 200 && answer.status <= 299)) {
    Fail("success range");
  }
  // The status alone picks the side: a 2xx answer goes to the decoders, any other to the
  // classification.
  if (tuvo::clients::github::IsSuccess(answer.status)) {
    CheckSuccess(answer);
  } else {
    CheckFailure(answer, rate);
  }
  return 0;
}
