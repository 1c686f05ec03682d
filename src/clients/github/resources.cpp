// Decoding the JSON of GitHub's answers with nlohmann/json, lists read event
// by event so that only what the program uses is kept.
#include "clients/github/resources.h"

#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/github/timestamp.h"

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

// The text at pointer in value, when there is one.
std::optional<std::string> TextAt(const Json& value, const char* pointer) {
  const Json::json_pointer path(pointer);
  if (!value.contains(path) || !value.at(path).is_string()) return std::nullopt;
  return value.at(path).get<std::string>();
}

// Stores the text members of PullRequest that the pull-request object holds.
void ReadPullRequestTexts(const Json& object, PullRequest& pull) {
  pull.state = TextAt(object, "/state");
  pull.head_sha = TextAt(object, "/head/sha");
  pull.base_full_name = TextAt(object, "/base/repo/full_name");
}

// The first value of a 2xx GraphQL answer: an object or null; else the error
// of another value, or of "errors" with their first message (else the member
// as JSON).
util::Result<Json> DecodeGraphqlAnswer(const http::HttpAnswer& answer) {
  util::Result<Json> value = DecodeFirstValue(answer);
  if (!value.ok()) return value.error();
  const Json& object = value.value();
  if (auto wrong = CheckObject(object, "a GraphQL answer")) return *wrong;
  if (!object.is_object()) return value;
  const auto errors = object.find("errors");
  if (errors == object.end() || errors->is_null()) return value;
  std::optional<std::string> first;
  if (errors->is_array() && !errors->empty() && errors->front().is_object()) {
    first = TextMember(errors->front(), "message");
  }
  return util::Error("GraphQL error: " + first.value_or(errors->dump()));
}

// Reads a top-level list (or null) event by event and leaves to a subclass
// what it keeps: the subclass is told each integer and text with the context
// and key it stands under, and gives each object or list opened its context.
// Context must have kList, the list's own context.
template <typename Context>
class ListReader : public nlohmann::json_sax<Json> {
 public:
  // The top-level value's type name when it was neither a list nor null.
  const std::string& wrong_type() const { return wrong_type_; }
  // Where the read failed and why, once parse_error was called.
  const std::optional<std::pair<std::size_t, std::string>>& failure() const { return failure_; }

  bool null() override {
    if (!open_.empty()) Null(open_.back(), key_);
    return Scalar("null");
  }
  bool boolean(bool) override { return Scalar("boolean"); }
  bool number_integer(number_integer_t value) override {
    if (!open_.empty()) Integer(open_.back(), key_, value);
    return Scalar("number");
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (!open_.empty() && value <= static_cast<std::uint64_t>(kMaxInt64)) {
      Integer(open_.back(), key_, static_cast<std::int64_t>(value));
    }
    return Scalar("number");
  }
  bool number_float(number_float_t, const string_t&) override { return Scalar("number"); }
  bool string(string_t& value) override {
    if (!open_.empty()) Text(open_.back(), key_, value);
    return Scalar("string");
  }
  bool binary(binary_t&) override { return Scalar("binary"); }
  bool start_object(std::size_t) override { return Open(true, "object"); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    if (!open_.empty()) Key(open_.back(), key_);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false, "array"); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    failure_.emplace(position, ReaderText(error));
    return false;
  }

 protected:
  // A member key in an object of context, before its value.
  virtual void Key(Context, const std::string&) {}
  // A null under key in context.
  virtual void Null(Context, const std::string&) {}
  // An integer that fits 64 bits, under key (the latest key read) in context.
  virtual void Integer(Context context, const std::string& key, std::int64_t value) = 0;
  // A text under key in context; the subclass may take it.
  virtual void Text(Context context, const std::string& key, std::string& value) = 0;
  // The context of an object (object true) or list opened under key in parent.
  virtual Context Enter(Context parent, const std::string& key, bool object) = 0;
  // The object or list of context ends.
  virtual void Leave(Context context) = 0;

 private:
  // A value that is no container; at the top it can only be null.
  bool Scalar(const char* type) {
    if (open_.empty() && std::string_view(type) != "null") wrong_type_ = type;
    return true;
  }

  bool Open(bool object, const char* type) {
    if (open_.empty()) {
      if (object) wrong_type_ = type;
      open_.push_back(Context::kList);
    } else {
      open_.push_back(Enter(open_.back(), key_, object));
    }
    return wrong_type_.empty();
  }

  bool Close() {
    Leave(open_.back());
    open_.pop_back();
    return true;
  }

  std::vector<Context> open_;
  std::string key_;
  std::string wrong_type_;
  std::optional<std::pair<std::size_t, std::string>> failure_;
};

// The items that reader kept from a 2xx answer's list of what, or the error of
// an answer that is no such list; an empty body is an empty list.
template <typename Item, typename Context>
util::Result<std::vector<Item>> ReadList(const http::HttpAnswer& answer,
                                         ListReader<Context>& reader, std::vector<Item>& kept,
                                         const char* what) {
  if (answer.body.empty()) {
    if (std::optional<util::Error> failed = EmptyBodyFailure(answer)) return *failed;
    return std::vector<Item>();
  }
  // Not strict: as for every answer, data after the first value is ignored.
  Json::sax_parse(answer.body, &reader, Json::input_format_t::json, false);
  if (!reader.wrong_type().empty()) {
    return util::Error("cannot decode " + reader.wrong_type() + " as a list of " + what);
  }
  if (const auto& failure = reader.failure()) {
    return ReadFailure(answer, failure->first, failure->second);
  }
  return std::move(kept);
}

enum class CommentContext { kList, kComment, kUser, kOther };

// Reads a list of comments and keeps only the marked ones, so that each body
// is looked at while it is read and then dropped.
class CommentPageReader final : public ListReader<CommentContext> {
 public:
  explicit CommentPageReader(const CommentMatch& match) : match_(match) {}

  std::vector<MarkedComment>& marked() { return marked_; }

 private:
  using Context = CommentContext;

  void Integer(Context context, const std::string& key, std::int64_t value) override {
    if (context == Context::kComment && key == "id") id_ = value;
    if (context == Context::kUser && key == "id") comment_.user_id = value;
  }

  void Text(Context context, const std::string& key, std::string& value) override {
    if (context == Context::kComment && key == "html_url") {
      comment_.html_url = std::move(value);
    } else if (context == Context::kComment && key == "node_id") {
      comment_.node_id = std::move(value);
    } else if (context == Context::kComment && key == "created_at") {
      comment_.created_at = ReadTimestamp(value);
    } else if (context == Context::kComment && key == "body") {
      marked_body_ = IsMarked(value, match_.marker);
      comment_.same_body = value == match_.body;
      if (marked_body_) comment_.second_line = SecondLine(value);
    } else if (context == Context::kUser && key == "login") {
      comment_.user_login = std::move(value);
    }
  }

  // A member read again replaces what it gave before, as in a decoded object.
  void Key(Context context, const std::string& key) override {
    if (context != Context::kComment) return;
    if (key == "node_id") comment_.node_id.clear();
    if (key == "created_at") comment_.created_at.reset();
    // Until it turns out to be null or an object.
    if (key == "minimized") comment_.minimized = MinimizedMember::kOther;
  }

  void Null(Context context, const std::string& key) override {
    if (context == Context::kComment && key == "minimized") {
      comment_.minimized = MinimizedMember::kAbsent;
    }
  }

  Context Enter(Context parent, const std::string& key, bool object) override {
    if (!object) return Context::kOther;
    if (parent == Context::kList) {
      comment_ = MarkedComment();
      id_.reset();
      marked_body_ = false;
      return Context::kComment;
    }
    if (parent == Context::kComment && key == "minimized") {
      comment_.minimized = MinimizedMember::kObject;
    }
    if (parent == Context::kComment && key == "user") return Context::kUser;
    return Context::kOther;
  }

  void Leave(Context context) override {
    if (context == Context::kComment && marked_body_ && id_) {
      comment_.id = *id_;
      marked_.push_back(std::move(comment_));
    }
  }

  const CommentMatch& match_;
  MarkedComment comment_;           // the comment being read
  std::optional<std::int64_t> id_;  // its id, once read
  bool marked_body_ = false;
  std::vector<MarkedComment> marked_;
};

enum class PullContext { kList, kPull, kHead, kBase, kRepo, kOther };

// Reads a list of pull requests and keeps only the members of PullRequest, so
// that no description or other long text is held.
class PullListReader final : public ListReader<PullContext> {
 public:
  std::vector<PullRequest>& pulls() { return pulls_; }

 private:
  using Context = PullContext;

  void Integer(Context context, const std::string& key, std::int64_t value) override {
    if (context == Context::kPull && key == "number") pull_.number = value;
  }

  void Text(Context context, const std::string& key, std::string& value) override {
    if (context == Context::kPull && key == "state") pull_.state = std::move(value);
    if (context == Context::kHead && key == "sha") pull_.head_sha = std::move(value);
    if (context == Context::kRepo && key == "full_name") pull_.base_full_name = std::move(value);
  }

  // A member read again replaces what it gave before, as in a decoded object.
  void Key(Context context, const std::string& key) override {
    if (context == Context::kPull && key == "number") pull_.number.reset();
    if (context == Context::kPull && key == "state") pull_.state.reset();
    if ((context == Context::kPull && key == "head") ||
        (context == Context::kHead && key == "sha")) {
      pull_.head_sha.reset();
    }
    if ((context == Context::kPull && key == "base") ||
        (context == Context::kBase && key == "repo") ||
        (context == Context::kRepo && key == "full_name")) {
      pull_.base_full_name.reset();
    }
  }

  Context Enter(Context parent, const std::string& key, bool object) override {
    if (!object) return Context::kOther;
    if (parent == Context::kList) {
      pull_ = PullRequest();
      return Context::kPull;
    }
    if (parent == Context::kPull && key == "head") return Context::kHead;
    if (parent == Context::kPull && key == "base") return Context::kBase;
    if (parent == Context::kBase && key == "repo") return Context::kRepo;
    return Context::kOther;
  }

  void Leave(Context context) override {
    if (context == Context::kPull) pulls_.push_back(std::move(pull_));
  }

  PullRequest pull_;  // the pull request being read
  std::vector<PullRequest> pulls_;
};

}  // namespace

util::Result<PullRequest> DecodePullRequest(const http::HttpAnswer& answer) {
  util::Result<Json> value = DecodeFirstValue(answer);
  if (!value.ok()) return value.error();
  if (auto wrong = CheckObject(value.value(), "a pull request")) return *wrong;
  PullRequest pull;
  if (value.value().is_null()) return pull;
  ReadPullRequestTexts(value.value(), pull);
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
  comment.node_id = TextMember(object, "node_id").value_or("");
  comment.html_url = TextMember(object, "html_url").value_or("");
  if (const auto user = object.find("user"); user != object.end() && user->is_object()) {
    comment.user_login = TextMember(*user, "login");
    comment.user_id = IntegerMember(*user, "id");
  }
  return comment;
}

util::Result<std::vector<MarkedComment>> DecodeCommentPage(const http::HttpAnswer& answer,
                                                           const CommentMatch& match) {
  CommentPageReader reader(match);
  return ReadList(answer, reader, reader.marked(), "issue comments");
}

util::Result<std::vector<PullRequest>> DecodePullRequestList(const http::HttpAnswer& answer) {
  PullListReader reader;
  return ReadList(answer, reader, reader.pulls(), "pull requests");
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
  util::Result<Json> value = DecodeGraphqlAnswer(answer);
  if (!value.ok()) return value.error();
  const Json::json_pointer viewer("/data/viewer");
  if (value.value().contains(viewer) && value.value().at(viewer).is_object()) {
    Identity identity;
    identity.login = TextMember(value.value().at(viewer), "login");
    identity.id = IntegerMember(value.value().at(viewer), "databaseId");
    if (identity.id) return identity;
  }
  return util::Error("the answer has no data.viewer.databaseId");
}

util::Status CheckMinimized(const http::HttpAnswer& answer) {
  util::Result<Json> value = DecodeGraphqlAnswer(answer);
  if (!value.ok()) return value.error();
  const Json::json_pointer minimized("/data/minimizeComment/minimizedComment/isMinimized");
  if (value.value().contains(minimized) && value.value().at(minimized).is_boolean() &&
      value.value().at(minimized).get<bool>()) {
    return util::OkStatus();
  }
  return util::Error("the answer does not say the comment is minimized");
}

std::string SecondLine(std::string_view comment_body) {
  const std::size_t first_end = comment_body.find('\n');
  if (first_end == std::string_view::npos) return "";
  std::string_view line = comment_body.substr(first_end + 1);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line.size() <= kMaxSecondLine ? std::string(line) : "";
}

bool IsMarked(std::string_view comment_body, std::string_view marker) {
  std::string_view first_line = comment_body.substr(0, comment_body.find('\n'));
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  return first_line == marker;
}

}  // namespace tuvo::clients::github
