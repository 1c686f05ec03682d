#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/http.h"
#include "util/error.h"

namespace tuvo::clients {

// The members of a pull request that the program uses.
struct PullRequest {
  std::optional<std::int64_t> number;  // absent or null in the answer: none
};

// The members of an issue comment that the program uses; a member that is
// absent or of another type is left empty.
struct IssueComment {
  std::optional<std::int64_t> id;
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

// A listed comment whose first line is the marker, reduced to what choosing the
// comment to update reads.
struct MarkedComment {
  std::int64_t id = 0;
  std::string html_url;
  std::optional<std::string> user_login;
  std::optional<std::int64_t> user_id;
  bool minimized = false;  // its "minimized" member is an object
  bool same_body = false;  // its body is byte for byte CommentMatch::body
};

// The pull request in a 2xx answer's body, or the JSON reader's error.
util::Result<PullRequest> DecodePullRequest(const HttpAnswer& answer);

// The comment in a 2xx answer's body, or the JSON reader's error.
util::Result<IssueComment> DecodeIssueComment(const HttpAnswer& answer);

// The marked comments with an integer id of a 2xx answer's list of comments, in
// the listed order, or the JSON reader's error. The list is read as it is
// decoded, so no comment's body is held beyond its own reading.
util::Result<std::vector<MarkedComment>> DecodeCommentPage(const HttpAnswer& answer,
                                                           const CommentMatch& match);

// The account of a 2xx answer to GET user: its "login" and "id", or an error
// when either is missing.
util::Result<Identity> DecodeUser(const HttpAnswer& answer);

// The viewer of a 2xx GraphQL answer: "data.viewer.login" and
// "data.viewer.databaseId", or an error for an answer with "errors" or without
// the id.
util::Result<Identity> DecodeViewer(const HttpAnswer& answer);

// Whether comment_body's first line is marker, a carriage return before its
// line feed allowed.
bool IsMarked(std::string_view comment_body, std::string_view marker);

// Whether a comment by login and id belongs to identity: by id when identity has
// one, else by login.
bool IsOwnComment(const Identity& identity, const std::optional<std::string>& login,
                  const std::optional<std::int64_t>& id);

}  // namespace tuvo::clients
