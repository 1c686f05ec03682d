#include "clients/resources.h"

#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

namespace tuvo::clients {
namespace {

using Json = nlohmann::json;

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

}  // namespace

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
