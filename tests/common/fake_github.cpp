// FakeGithub's answers: the routes of the REST API and GraphQL, comments and
// pull requests written as GitHub writes them, and queued faults.
#include "tests/common/fake_github.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>

namespace tuvo::test {
namespace {

using Json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A list request without a usable per_page gets 30 comments a page, and a larger wish is cut to
// 100: per_page=500 is answered, and its links are written, as if it had asked for 100.
constexpr std::int64_t kDefaultPerPage = 30;
constexpr std::int64_t kMaxPerPage = 100;
constexpr const char* kForbidden = "Resource not accessible by integration";

// Writes value as GitHub does: compact, non-ASCII text as UTF-8. Bytes that are
// no UTF-8 (only Add can store them) come out as U+FFFD rather than throwing on
// a connection thread.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The headers of every answer: the rate figures and the media type.
Headers CommonHeaders() {
  // Send in the tests compares these four values to the letter, so a change here needs the same
  // change there.
  return {{"X-RateLimit-Limit", "5000"},
          {"X-RateLimit-Remaining", "4999"},
          {"X-RateLimit-Reset", "4102444800"},
          {"Content-Type", "application/json; charset=utf-8"}};
}

// An answer with value as its body.
Reply JsonReply(int status, const Json& value, Headers extra = {}) {
  Headers headers = CommonHeaders();
  headers.insert(headers.end(), extra.begin(), extra.end());
  return Reply::With(status, Dump(value), std::move(headers));
}

// GitHub's answer for a path it has no resource at.
Reply NotFound() {
  return JsonReply(
      404, Json{{"message", "Not Found"}, {"documentation_url", "https://docs.github.com/rest"}});
}

// The answer to a comment body that is no JSON object with a string "body";
// anchor names the operation's section of the documentation.
Reply Unprocessable(std::string_view anchor) {
  return JsonReply(
      422, Json{{"message", "Invalid request.\n\nFor 'properties/body', nil is not a string."},
                {"documentation_url",
                 "https://docs.github.com/rest/issues/comments#" + std::string(anchor)}});
}

// The "body" member of the JSON object text, or nothing when text is no
// JSON object with a string "body".
std::optional<std::string> CommentBody(const std::string& text) {
  // Without exceptions, text that does not parse, a string with invalid UTF-8 included, gives a
  // discarded value. That is no object either, so one test turns away broken JSON as well as
  // values such as [] or "text".
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  const auto body = value.find("body");
  if (body == value.end() || !body->is_string()) return std::nullopt;
  return std::move(body->get_ref<std::string&>());
}

// The positive integer text, or nothing when text is anything else.
std::optional<std::int64_t> PositiveNumber(std::string_view text) {
  std::int64_t value = 0;
  // from_chars takes no leading blank or plus sign and reports empty text and overflow as errors.
  // Comparing end with the end of the text turns away trailing characters: 1001x stops at the x
  // and gives nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// The value of parameter name in the query text (without '?'), or "".
std::string_view QueryValue(std::string_view query, std::string_view name) {
  // Takes one pair a round, and the first match wins. Names are compared whole, so a search for
  // page in per_page=40&page=3 passes the first pair by and returns 3. Percent escapes are not
  // decoded, and the result points into the caller's text.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    // Without '=' equals is npos, so the whole pair is taken as the name and its value is empty.
    if (pair.substr(0, equals) == name) {
      return equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// The scheme, host and port that addresses in the answer to request start with.
std::string Origin(const FakeGithubOptions& options, const RecordedRequest& request) {
  if (!options.next_origin.empty()) return options.next_origin;
  const std::string* host = request.Header("Host");
  return "https://" + (host != nullptr ? *host : std::string());
}

// The comment with id in comments (ascending ids), or comments.end().
std::vector<StoredComment>::iterator Find(std::vector<StoredComment>& comments, std::int64_t id) {
  // The binary search relies on ascending ids: they are drawn from a growing counter and appended
  // under one lock, and erasing keeps the order. The iterator is good only while the caller holds
  // mutex_, as another thread may append or erase.
  const auto found = std::lower_bound(
      comments.begin(), comments.end(), id,
      [](const StoredComment& stored, std::int64_t key) { return stored.id < key; });
  // lower_bound gives the first id not below the key: with 1001 and 1003 stored, a search for 1002
  // lands on 1003, so the id itself must still be compared.
  return found != comments.end() && found->id == id ? found : comments.end();
}

constexpr std::string_view kNodePrefix = "IC_kwDO";

// The GraphQL id of comment id.
std::string NodeId(std::int64_t id) { return std::string(kNodePrefix) + std::to_string(id); }

// The comment id whose GraphQL id is node_id, or nothing.
std::optional<std::int64_t> CommentIdOf(std::string_view node_id) {
  if (!node_id.starts_with(kNodePrefix)) return std::nullopt;
  // Undoes NodeId: IC_kwDO1001 gives 1001. Whatever follows the prefix must be a positive number
  // up to its end.
  return PositiveNumber(node_id.substr(kNodePrefix.size()));
}

// The word after "classifier:" in a GraphQL query, or "".
std::string Classifier(std::string_view query) {
  constexpr std::string_view kKey = "classifier:";
  const std::size_t at = query.find(kKey);
  if (at == std::string_view::npos) return "";
  // No blank is skipped after the colon, and the word ends at the first character that is neither
  // a capital nor an underscore: classifier:OUTDATED}) gives OUTDATED, classifier:$c gives "". The
  // cast is needed because isupper is undefined for a negative char.
  std::string_view rest = query.substr(at + kKey.size());
  std::size_t end = 0;
  while (end < rest.size() &&
         (std::isupper(static_cast<unsigned char>(rest[end])) != 0 || rest[end] == '_')) {
    ++end;
  }
  return std::string(rest.substr(0, end));
}

// The path of the repository's REST resources.
std::string RepoPath(const FakeGithubOptions& options) {
  return options.prefix + "/repos/" + options.owner + "/" + options.repo;
}

// time as strftime writes it with format, in UTC.
std::string FormatUtc(std::chrono::sys_seconds time, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  // gmtime_r fills this local tm; gmtime would share a static one among the connection threads.
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  // strftime returns 0 when the text does not fit, which gives an empty string. The two formats
  // used in this file need 20 and 29 characters.
  const std::size_t size = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, size);
}

// The comment as GitHub writes it, its address under origin.
Json CommentObject(const FakeGithubOptions& options, const std::string& origin,
                   const StoredComment& comment) {
  const std::string id = std::to_string(comment.id);
  // Json keeps members in the order written here, and the tests compare that text. Both dates come
  // from created_at, so an edit by PATCH leaves updated_at as it was.
  Json value{
      {"id", comment.id},
      {"node_id", NodeId(comment.id)},
      {"url", origin + RepoPath(options) + "/issues/comments/" + id},
      {"html_url", "https://github.com/" + options.owner + "/" + options.repo + "/pull/" +
                       std::to_string(options.number) + "#issuecomment-" + id},
      {"body", comment.body},
      {"user", {{"login", comment.login}, {"id", comment.user_id}, {"type", "Bot"}}},
      {"created_at", FormatUtc(comment.created_at, "%Y-%m-%dT%H:%M:%SZ")},
      {"updated_at", FormatUtc(comment.created_at, "%Y-%m-%dT%H:%M:%SZ")},
      {"author_association", "NONE"},
  };
  if (!comment.node_id) value.erase("node_id");
  if (comment.minimized && options.minimized_member) {
    value["minimized"] = {{"reason", comment.reason}};
  }
  return value;
}

// The pull request as GitHub writes it, with the members that tell it apart.
Json PullObject(const FakeGithubOptions& options, const StoredPull& pull) {
  const std::string number = std::to_string(pull.number);
  // The head's repository is the fake's own, while the base's is the pull's base_full_name, so the
  // two can differ.
  const std::string full_name = options.owner + "/" + options.repo;
  return Json{
      {"number", pull.number},
      {"state", pull.state},
      {"title", "Add evals"},
      {"body", "A description that the lookup does not need.\n\n" + std::string(200, '-')},
      {"html_url", "https://github.com/" + full_name + "/pull/" + number},
      {"head",
       {{"label", "octo:evals"},
        {"ref", "evals"},
        {"sha", pull.head_sha},
        {"repo", {{"full_name", full_name}}}}},
      {"base",
       {{"label", "octo:main"},
        {"ref", "main"},
        {"sha", "0000000000000000000000000000000000000000"},
        {"repo", {{"full_name", pull.base_full_name}}}}},
  };
}

// The answer to GET /user: the token's identity.
Reply User(const FakeGithubOptions& options) {
  if (!options.user_endpoint) {
    return JsonReply(403,
                     Json{{"message", kForbidden},
                          {"documentation_url",
                           "https://docs.github.com/rest/users/users#get-the-authenticated-user"},
                          {"status", "403"}});
  }
  return JsonReply(200, Json{{"login", options.login}, {"id", options.user_id}, {"type", "Bot"}});
}

}  // namespace

FakeGithub::FakeGithub(FakeGithubOptions options) : options_(std::move(options)) {}

Handler FakeGithub::handler() {
  return [this](const RecordedRequest& request) { return Respond(request); };
}

void FakeGithub::Fail(Fault fault) {
  // Respond lowers times before it compares it with 0. A fault queued with 0 would go to -1, miss
  // that test and keep taking requests, so such counts are dropped here.
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault.times > 0) faults_.push_back(std::move(fault));
}

Reply FakeGithub::Respond(const RecordedRequest& request) {
  std::optional<Fault> taken;
  {
    // The lock covers just the search and the count. It must be gone before first runs, which may
    // hold its thread for long, and before Answer, whose routes lock mutex_ themselves: a
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(faults_.begin(), faults_.end(), [&request](const Fault& f) {
      return f.method == request.method && request.target.find(f.path_part) != std::string::npos;
    });
    if (found != faults_.end()) {
      // The copy must come before the erase, and it lets the rest of the method use the fault
      // without the lock.
      taken = *found;
      if (--found->times == 0) faults_.erase(found);
    }
  }
  if (taken && taken->first) taken->first();
  // answered takes precedence over carried_out, reply and make_reply. The Date header is added on
  // this path alone, so a fault that wants one must bring it in its own reply.
  if (!taken || taken->answered) {
    Reply reply = Answer(request);
    // Day and month names come from the C locale, as HTTP wants them.
    if (options_.date_header) {
      reply.headers.emplace_back("Date", FormatUtc(Now(), "%a, %d %b %Y %H:%M:%S GMT"));
    }
    return reply;
  }
  // The answer is dropped; the call is made for what it does to the store. make_reply runs after
  // it and without the lock, so it may look at comments().
  if (taken->carried_out) Answer(request);
  return taken->make_reply ? taken->make_reply() : taken->reply;
}

std::chrono::sys_seconds FakeGithub::Now() const {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
         options_.clock_offset;
}

std::int64_t FakeGithub::Add(StoredComment comment) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any id set by the caller is overwritten. Drawing the id and appending under one lock keeps
  // comments_ ascending, which Find needs. The keep limit is not applied here, only in Create.
  comment.id = next_id_++;
  comments_.push_back(std::move(comment));
  stored_.notify_all();
  return comments_.back().id;
}

std::vector<StoredComment> FakeGithub::comments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return comments_;
}

Reply FakeGithub::Answer(const RecordedRequest& request) {
  // No lock is held in this method: options_ is const, and the routes that touch comments_ take
  // mutex_ themselves. The query is a view into request.target, so it must not outlive the
  // request.
  const std::size_t question = request.target.find('?');
  const std::string path = request.target.substr(0, question);
  const std::string_view query = question == std::string::npos
                                     ? std::string_view()
                                     : std::string_view(request.target).substr(question + 1);
  const std::string& method = request.method;
  const std::string repo = RepoPath(options_);
  const std::string number = std::to_string(options_.number);
  // The prefix /api/v3 gives /api/graphql, whereas /github gives /github/graphql and an empty
  // prefix gives /graphql.
  const std::string graphql =
      options_.prefix == "/api/v3" ? "/api/graphql" : options_.prefix + "/graphql";

  if (method == "GET" && path == repo + "/pulls/" + number) {
    for (const StoredPull& pull : options_.pulls) {
      if (pull.number == options_.number) return JsonReply(200, PullObject(options_, pull));
    }
    return JsonReply(200,
                     Json{{"number", options_.number}, {"title", "Add evals"}, {"state", "open"}});
  }
  const std::string commits = repo + "/commits/";
  const std::string_view pulls = "/pulls";
  // A path ending in /commits/pulls passes both text tests, sharing one slash between them. The
  // strict size test rules it out along with an empty commit, and keeps the length computed below
  // from wrapping under zero.
  if (method == "GET" && path.size() > commits.size() + pulls.size() && path.starts_with(commits) &&
      path.ends_with(pulls)) {
    return CommitPulls(path.substr(commits.size(), path.size() - commits.size() - pulls.size()));
  }
  if (path == repo + "/issues/" + number + "/comments") {
    if (method == "GET") return List(request, query);
    if (method == "POST") return Create(request, request.body);
  }
  const std::string comment_path = repo + "/issues/comments/";
  if (path.starts_with(comment_path)) {
    const std::optional<std::int64_t> id =
        PositiveNumber(std::string_view(path).substr(comment_path.size()));
    if (id && method == "PATCH") return Update(request, *id, request.body);
    if (id && method == "DELETE") return Remove(*id);
  }
  if (method == "POST" && path == graphql) return Graphql(request.body);
  if (method == "GET" && path == options_.prefix + "/user") return User(options_);
  return NotFound();
}

Reply FakeGithub::List(const RecordedRequest& request, std::string_view query) {
  // The default steps in first, for a missing, zero or malformed per_page, and the cap is applied
  // after it.
  const std::int64_t per_page = std::min(
      PositiveNumber(QueryValue(query, "per_page")).value_or(kDefaultPerPage), kMaxPerPage);
  const std::int64_t page = PositiveNumber(QueryValue(query, "page")).value_or(1);
  std::vector<StoredComment> shown;
  std::int64_t total = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (options_.list_waits_for > 0) {
      // wait_for gives up mutex_ while it sleeps, so that POSTs can store the comments it waits
      // for. After a time-out the list goes on with what is there.
      stored_.wait_for(lock, std::chrono::seconds(30),
                       [this] { return comments_.size() >= options_.list_waits_for; });
    }
    total = static_cast<std::int64_t>(comments_.size());
    // The page count is rounded up: 101 comments at 40 a page make (101 + 39) / 40 = 3. Page 3
    // starts at index 80 and holds min(40, 101 - 80) = 21; page 4 stays empty. Testing first also
    // keeps a huge page number away from the multiplication.
    if (page - 1 < (total + per_page - 1) / per_page) {
      const auto first = comments_.begin() + (page - 1) * per_page;
      shown.assign(first, first + std::min(per_page, total - (page - 1) * per_page));
    }
  }
  // The page shows the comments as they were when the request came in, so
  // that runs listing within list_delay of each other all miss each other's
  // comments.
  if (options_.list_delay.count() > 0) std::this_thread::sleep_for(options_.list_delay);

  const std::string origin = Origin(options_, request);
  Json array = Json::array();
  for (const StoredComment& comment : shown) {
    array.push_back(CommentObject(options_, origin, comment));
  }
  // An empty store counts as one page, so its page 1 gets no link. The addresses carry the capped
  // per_page, so a client that follows them keeps the page size it was really given.
  const std::int64_t last = std::max<std::int64_t>(1, (total + per_page - 1) / per_page);
  const std::string base = origin + RepoPath(options_) + "/issues/" +
                           std::to_string(options_.number) +
                           "/comments?per_page=" + std::to_string(per_page) + "&page=";
  std::vector<std::string> links;
  const auto link = [&](std::int64_t target, const char* rel) {
    links.push_back("<" + base + std::to_string(target) + ">; rel=\"" + rel + "\"");
  };
  // The tests compare the order prev, next, last, first. A page past the end still points back:
  // page 4 of 3 has prev 3 and first 1.
  if (page > 1) link(page - 1, "prev");
  if (page < last) {
    link(page + 1, "next");
    link(last, "last");
  }
  if (page > 1) link(1, "first");
  Headers extra;
  if (!links.empty()) {
    std::string value;
    for (const std::string& one : links) value += (value.empty() ? "" : ", ") + one;
    extra.emplace_back("Link", std::move(value));
  }
  return JsonReply(200, array, std::move(extra));
}

Reply FakeGithub::CommitPulls(const std::string& commit) const {
  Json array = Json::array();
  for (const StoredPull& pull : options_.pulls) {
    // Commits are compared whole, so a shortened sha finds nothing. One condition covers head and
    // commits, so a pull request that names its head in both is listed once.
    if (pull.head_sha == commit ||
        std::find(pull.commits.begin(), pull.commits.end(), commit) != pull.commits.end()) {
      array.push_back(PullObject(options_, pull));
    }
  }
  return JsonReply(200, array);
}

Reply FakeGithub::Create(const RecordedRequest& request, const std::string& body) {
  std::optional<std::string> text = CommentBody(body);
  // Refusing before the lock means that a bad body uses up no id.
  if (!text) return Unprocessable("create-an-issue-comment");
  StoredComment comment;
  comment.body = std::move(*text);
  comment.login = options_.login;
  comment.user_id = options_.user_id;
  comment.created_at = Now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy is stored, so that the answer can be written from comment after the lock is gone. A
    // list woken by the notification must first get mutex_ back, so it counts the comments left
    // after the trimming below.
    comment.id = next_id_++;
    comments_.push_back(comment);
    stored_.notify_all();
    if (options_.keep != 0 && comments_.size() > options_.keep) {
      comments_.erase(comments_.begin(),
                      comments_.end() - static_cast<std::ptrdiff_t>(options_.keep));
    }
  }
  return JsonReply(201, CommentObject(options_, Origin(options_, request), comment));
}

Reply FakeGithub::Update(const RecordedRequest& request, std::int64_t id, const std::string& body) {
  // The result is judged only after the lookup: an unknown id gives 404 even with a bad body, and
  // vanish_on_patch removes the comment whatever the body holds.
  std::optional<std::string> text = CommentBody(body);
  StoredComment comment;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = Find(comments_, id);
    if (found == comments_.end()) return NotFound();
    if (options_.vanish_on_patch) {
      comments_.erase(found);
      return NotFound();
    }
    if (!text) return Unprocessable("update-an-issue-comment");
    found->body = std::move(*text);
    // Copied under the lock, as another request may delete the comment before the answer is
    // written. Only the body was replaced; author, dates and the minimized state stay.
    comment = *found;
  }
  return JsonReply(200, CommentObject(options_, Origin(options_, request), comment));
}

Reply FakeGithub::Graphql(const std::string& text) {
  // GraphQL reports this refusal in the body under status 200. It is decided before the text is
  // read, so even broken JSON gets it.
  if (!options_.graphql) {
    return JsonReply(
        200, Json{{"errors", Json::array({{{"type", "FORBIDDEN"}, {"message", kForbidden}}})},
                  {"data", nullptr}});
  }
  const Json request = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) {
    return JsonReply(400, Json{{"message", "Problems parsing JSON"},
                               {"documentation_url", "https://docs.github.com/graphql"}});
  }
  // request is const, and operator[] on a const object needs the key to exist, so contains has to
  // be asked first.
  if (!request.is_object() || !request.contains("query") || !request["query"].is_string()) {
    return JsonReply(200, Json{{"errors", Json::array({{{"message",
                                                         "A query attribute must be specified and "
                                                         "must be a string."}}})}});
  }
  const std::string& query = request["query"].get_ref<const std::string&>();
  // The query is searched, not parsed: text holding minimizeComment is taken for the mutation, and
  // any other string gets the viewer, whatever fields it asks for.
  if (query.find("minimizeComment") != std::string::npos) {
    const Json::json_pointer id("/variables/id");
    // contains with a pointer gives false for a missing step instead of throwing. A missing id
    // becomes "", which Minimize cannot resolve.
    const bool given = request.contains(id) && request.at(id).is_string();
    return Minimize(given ? request.at(id).get<std::string>() : "", Classifier(query));
  }
  return JsonReply(
      200,
      Json{{"data", {{"viewer", {{"login", options_.login}, {"databaseId", options_.user_id}}}}}});
}

Reply FakeGithub::Minimize(const std::string& node_id, const std::string& classifier) {
  const std::optional<std::int64_t> id = CommentIdOf(node_id);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A comment stored with node_id false is still found by its id, since that flag affects only
    // what is written. An empty classifier ends in the same NOT_FOUND answer as an unknown id.
    const auto found = id ? Find(comments_, *id) : comments_.end();
    if (found != comments_.end() && !classifier.empty()) {
      found->minimized = true;
      found->reason = classifier;
      return JsonReply(
          200,
          Json{{"data", {{"minimizeComment", {{"minimizedComment", {{"isMinimized", true}}}}}}}});
    }
  }
  return JsonReply(200,
                   Json{{"data", {{"minimizeComment", nullptr}}},
                        {"errors", Json::array({{{"type", "NOT_FOUND"},
                                                 {"path", Json::array({"minimizeComment"})},
                                                 {"message",
                                                  "Could not resolve to a node with the global "
                                                  "id of '" +
                                                      node_id + "'."}}})}});
}

Reply FakeGithub::Remove(std::int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = Find(comments_, id);
  if (found == comments_.end()) return NotFound();
  comments_.erase(found);
  // Even this empty answer carries the common headers, Content-Type included, as Send in the tests
  // expects.
  return Reply::With(204, "", CommonHeaders());
}

}  // namespace tuvo::test
