#include "clients/github/resources.h"

#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuvo::clients::github {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

// The reader's text without its "[json.exception....] " prefix.
std::string ReaderText(const std::exception& error) {
  std::string_view text = error.what();
  const std::size_t end = text.find("] ");
  if (text.starts_with("[json.exception.") && end != std::string_view::npos) {
    text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// The error of a read that failed at byte position: the body's read failure
// when the body was cut off before that point, else the reader's text.
util::Error ReadFailure(const http::HttpAnswer& answer, std::size_t position,
                        std::string reader_text) {
  if (answer.body_error && position > answer.body.size()) {
    return util::Error("failed reading the answer: " + *answer.body_error);
  }
  return util::Error(std::move(reader_text));
}

// The error of an empty body that was cut off, or none for a body that is
// empty by itself, which reads as null.
std::optional<util::Error> EmptyBodyFailure(const http::HttpAnswer& answer) {
  if (!answer.body_error) return std::nullopt;
  return util::Error("failed reading the answer: " + *answer.body_error);
}

// The first JSON value of a 2xx answer's body; an empty body gives null, data
// after the value is ignored. A body cut off before the value ends gives the
// read failure as the error.
util::Result<Json> DecodeFirstValue(const http::HttpAnswer& answer) {
  if (answer.body.empty()) {
    if (std::optional<util::Error> failed = EmptyBodyFailure(answer)) return *failed;
    return Json();
  }
  std::istringstream in(answer.body);
  Json value;
  try {
    in >> value;
  } catch (const Json::parse_error& error) {
    return ReadFailure(answer, error.byte, ReaderText(error));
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

// Whether value is an integer within signed 64-bit range.
bool IsInt64(const Json& value) {
  return value.is_number_integer() &&
         (!value.is_number_unsigned() ||
          value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxInt64));
}

// The integer member name of object, when it has one that fits 64 bits.
std::optional<std::int64_t> IntegerMember(const Json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end() || !IsInt64(*member)) return std::nullopt;
  return member->get<std::int64_t>();
}

// The text member name of object, when it has one.
std::optional<std::string> TextMember(const Json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// Reads a list of comments event by event and keeps only the marked ones, so
// that each body is looked at while it is read and then dropped.
class CommentPageReader final : public nlohmann::json_sax<Json> {
 public:
  explicit CommentPageReader(const CommentMatch& match) : match_(match) {}

  std::vector<MarkedComment>& marked() { return marked_; }
  // The top-level value's type name when it was neither a list nor null.
  const std::string& wrong_type() const { return wrong_type_; }
  // Where the read failed and why, once parse_error was called.
  const std::optional<std::pair<std::size_t, std::string>>& failure() const { return failure_; }

  bool null() override { return Scalar("null"); }
  bool boolean(bool) override { return Scalar("boolean"); }
  bool number_integer(number_integer_t value) override {
    SetInteger(value);
    return Scalar("number");
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value <= static_cast<std::uint64_t>(kMaxInt64))
      SetInteger(static_cast<std::int64_t>(value));
    return Scalar("number");
  }
  bool number_float(number_float_t, const string_t&) override { return Scalar("number"); }
  bool string(string_t& value) override {
    if (In(Context::kComment) && key_ == "html_url") {
      comment_.html_url = std::move(value);
    } else if (In(Context::kComment) && key_ == "body") {
      marked_body_ = IsMarked(value, match_.marker);
      comment_.same_body = value == match_.body;
    } else if (In(Context::kUser) && key_ == "login") {
      comment_.user_login = std::move(value);
    }
    return Scalar("string");
  }
  bool binary(binary_t&) override { return Scalar("binary"); }
  bool start_object(std::size_t) override { return Open(Context::kComment, "object"); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Context::kList, "array"); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    failure_.emplace(position, ReaderText(error));
    return false;
  }

 private:
  enum class Context { kList, kComment, kUser, kOther };

  bool In(Context context) const { return !open_.empty() && open_.back() == context; }

  // A value that is no container; at the top it can only be null.
  bool Scalar(const char* type) {
    if (open_.empty() && std::string_view(type) != "null") wrong_type_ = type;
    return true;
  }

  void SetInteger(std::int64_t value) {
    if (In(Context::kComment) && key_ == "id") id_ = value;
    if (In(Context::kUser) && key_ == "id") comment_.user_id = value;
  }

  // Enters an object or list; what it is follows from where it opens.
  bool Open(Context comment_or_list, const char* type) {
    Context context = Context::kOther;
    if (open_.empty()) {
      if (comment_or_list != Context::kList) wrong_type_ = type;
      context = Context::kList;
    } else if (In(Context::kList) && comment_or_list == Context::kComment) {
      context = Context::kComment;
      comment_ = MarkedComment();
      id_.reset();
      marked_body_ = false;
    } else if (In(Context::kComment) && comment_or_list == Context::kComment) {
      if (key_ == "user") context = Context::kUser;
      if (key_ == "minimized") comment_.minimized = true;
    }
    open_.push_back(context);
    return wrong_type_.empty();
  }

  bool Close() {
    if (In(Context::kComment) && marked_body_ && id_) {
      comment_.id = *id_;
      marked_.push_back(std::move(comment_));
    }
    open_.pop_back();
    return true;
  }

  const CommentMatch& match_;
  std::vector<Context> open_;
  std::string key_;
  MarkedComment comment_;           // the comment being read
  std::optional<std::int64_t> id_;  // its id, once read
  bool marked_body_ = false;
  std::vector<MarkedComment> marked_;
  std::string wrong_type_;
  std::optional<std::pair<std::size_t, std::string>> failure_;
};

}  // namespace

util::Result<PullRequest> DecodePullRequest(const http::HttpAnswer& answer) {
  util::Result<Json> value = DecodeFirstValue(answer);
  if (!value.ok()) return value.error();
  if (auto wrong = CheckObject(value.value(), "a pull request")) return *wrong;
  PullRequest pull;
  if (value.value().is_null()) return pull;
  const auto number = value.value().find("number");
  if (number == value.value().end() || number->is_null()) return pull;
  if (IsInt64(*number)) {
    pull.number = number->get<std::int64_t>();
    return pull;
  }
  const std::string found = number->is_number() ? "number " + number->dump() : number->type_name();
  return util::Error("cannot decode " + found +
                     " as the member \"number\" of a pull request, a 64-bit integer");
}

util::Result<IssueComment> DecodeIssueComment(const http::HttpAnswer& answer) {
  util::Result<Json> value = DecodeFirstValue(answer);
  if (!value.ok()) return value.error();
  const Json& object = value.value();
  if (auto wrong = CheckObject(object, "an issue comment")) return *wrong;
  IssueComment comment;
  if (object.is_null()) return comment;
  comment.id = IntegerMember(object, "id");
  comment.html_url = TextMember(object, "html_url").value_or("");
  if (const auto user = object.find("user"); user != object.end() && user->is_object()) {
    comment.user_login = TextMember(*user, "login");
    comment.user_id = IntegerMember(*user, "id");
  }
  return comment;
}

util::Result<std::vector<MarkedComment>> DecodeCommentPage(const http::HttpAnswer& answer,
                                                           const CommentMatch& match) {
  if (answer.body.empty()) {
    if (std::optional<util::Error> failed = EmptyBodyFailure(answer)) return *failed;
    return std::vector<MarkedComment>();
  }
  CommentPageReader reader(match);
  // Not strict: as for every answer, data after the first value is ignored.
  Json::sax_parse(answer.body, &reader, Json::input_format_t::json, false);
  if (!reader.wrong_type().empty()) {
    return util::Error("cannot decode " + reader.wrong_type() + " as a list of issue comments");
  }
  if (const auto& failure = reader.failure()) {
    return ReadFailure(answer, failure->first, failure->second);
  }
  return std::move(reader.marked());
}

util::Result<Identity> DecodeUser(const http::HttpAnswer& answer) {
  util::Result<Json> value = DecodeFirstValue(answer);
  if (!value.ok()) return value.error();
  if (auto wrong = CheckObject(value.value(), "a user")) return *wrong;
  Identity identity;
  if (value.value().is_object()) {
    identity.login = TextMember(value.value(), "login");
    identity.id = IntegerMember(value.value(), "id");
  }
  if (!identity.login || !identity.id) return util::Error("the user has no login and id");
  return identity;
}

util::Result<Identity> DecodeViewer(const http::HttpAnswer& answer) {
  util::Result<Json> value = DecodeFirstValue(answer);
  if (!value.ok()) return value.error();
  const Json& object = value.value();
  if (auto wrong = CheckObject(object, "a GraphQL answer")) return *wrong;
  if (object.is_object()) {
    if (const auto errors = object.find("errors"); errors != object.end() && !errors->is_null()) {
      std::optional<std::string> first;
      if (errors->is_array() && !errors->empty() && errors->front().is_object()) {
        first = TextMember(errors->front(), "message");
      }
      return util::Error("GraphQL error: " + first.value_or(errors->dump()));
    }
    const Json::json_pointer viewer("/data/viewer");
    if (object.contains(viewer) && object.at(viewer).is_object()) {
      Identity identity;
      identity.login = TextMember(object.at(viewer), "login");
      identity.id = IntegerMember(object.at(viewer), "databaseId");
      if (identity.id) return identity;
    }
  }
  return util::Error("the answer has no data.viewer.databaseId");
}

bool IsMarked(std::string_view comment_body, std::string_view marker) {
  std::string_view first_line = comment_body.substr(0, comment_body.find('\n'));
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  return first_line == marker;
}

}  // namespace tuvo::clients::github
