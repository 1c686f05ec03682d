#pragma once

// The resources the program reads from GitHub's answers (pull requests,
// comments, accounts), and their decoding from JSON.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/http/message.h"
#include "util/error.h"

namespace tuvo::clients::github {

// The members of a pull request that the program uses.
struct PullRequest {
  std::optional<std::int64_t> number;  // absent or null in the answer: none
  // The texts below are none when absent or of another type.
  std::optional<std::string> state;           // "open" or "closed"
  std::optional<std::string> head_sha;        // head.sha: the commit its branch points at
  std::optional<std::string> base_full_name;  // base.repo.full_name: "owner/name" it merges into
};

// The members of an issue comment that the program uses; a member that is
// absent or of another type is left empty.
struct IssueComment {
  std::optional<std::int64_t> id;
  std::string node_id;  // its GraphQL id
  std::string html_url;
  std::optional<std::string> user_login;
  std::optional<std::int64_t> user_id;
};

// Who a token acts as, or whose comments count as its own: a login, an account
// id, or both.
struct Identity {
  std::optional<std::string> login;
  std::optional<std::int64_t> id;
};

// The marker line that tells one key's comments apart, and the body about to be
// written, against which each listed comment is read.
struct CommentMatch {
  std::string_view marker;  // the whole first line, without its line feed
  std::string_view body;
};

// The form of a listed comment's "minimized" member: GitHub writes an object
// on a hidden comment and leaves the member out, or null, on a visible one.
enum class MinimizedMember {
  kAbsent,  // absent or null
  kObject,  // an object
  kOther,   // another value, which GitHub does not write
};

// A listed comment whose first line is the marker, reduced to what choosing the
// comment to update reads.
struct MarkedComment {
  std::int64_t id = 0;
  std::string node_id;  // its GraphQL id; empty when absent or no text
  std::string html_url;
  std::optional<std::string> user_login;
  std::optional<std::int64_t> user_id;
  MinimizedMember minimized = MinimizedMember::kAbsent;
  bool same_body = false;  // its body is byte for byte CommentMatch::body
  // When the service created it, by the service's clock; none when absent or
  // no timestamp of the REST form.
  std::optional<std::chrono::sys_seconds> created_at;
  // Its body's second line without the line end, when that line is at most
  // kMaxSecondLine bytes; else empty.
  std::string second_line;
};

// The longest second line of a comment body that MarkedComment keeps.
inline constexpr std::size_t kMaxSecondLine = 128;

// The pull request in a 2xx answer's body, or the JSON reader's error.
util::Result<PullRequest> DecodePullRequest(const http::HttpAnswer& answer);

// The pull requests of a 2xx answer's list of them, in the listed order, or
// the JSON reader's error; a member of another type is left none, an item that
// is no object is left out.
util::Result<std::vector<PullRequest>> DecodePullRequestList(const http::HttpAnswer& answer);

// The comment in a 2xx answer's body, or the JSON reader's error.
util::Result<IssueComment> DecodeIssueComment(const http::HttpAnswer& answer);

// The marked comments with an integer id of a 2xx answer's list of comments, in
// the listed order, or the JSON reader's error. The list is read as it is
// decoded, so no comment's body is held beyond its own reading.
util::Result<std::vector<MarkedComment>> DecodeCommentPage(const http::HttpAnswer& answer,
                                                           const CommentMatch& match);

// The account of a 2xx answer to GET user: its "login" and "id", or an error
// when either is missing.
util::Result<Identity> DecodeUser(const http::HttpAnswer& answer);

// The viewer of a 2xx GraphQL answer: "data.viewer.login" and
// "data.viewer.databaseId", or an error for an answer with "errors" or without
// the id.
util::Result<Identity> DecodeViewer(const http::HttpAnswer& answer);

// Success for a 2xx GraphQL answer to the minimizeComment mutation that says
// the comment is minimized; else an error, with the first message of its
// "errors" when it has them.
util::Status CheckMinimized(const http::HttpAnswer& answer);

// The second line of comment_body without its line feed and a carriage return
// before it, when at most kMaxSecondLine bytes; else (also without a second line) "".
std::string SecondLine(std::string_view comment_body);

// Whether comment_body's first line is marker, a carriage return before its
// line feed allowed.
bool IsMarked(std::string_view comment_body, std::string_view marker);

}  // namespace tuvo::clients::github
