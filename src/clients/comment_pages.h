#pragma once

// The walk through a pull request's comments, page by page, that update and
// replace mode search.
#include <functional>

#include "clients/comment_target.h"
#include "clients/github/client.h"
#include "clients/github/resources.h"
#include "util/error.h"

namespace tuvo::clients {

// The most pages of github::kCommentsPerPage comments one walk reads.
inline constexpr int kMaxCommentPages = 30;

// What a visitor of the walk answers after each comment.
enum class Visit {
  kReadOn,  // go on with the next comment
  kFound,   // go on; the search has found what it looks for
  kStop,    // stop the walk here
};

// Reads target's comments through client page by page, oldest first, and gives
// visit each marked one (as match says) until it answers Visit::kStop: success,
// or the error of a page. When the walk stops at kMaxCommentPages pages with
// more to read and no visit answered Visit::kFound, it logs that it stopped.
util::Status WalkMarkedComments(github::GithubClient& client, const CommentTarget& target,
                                const github::CommentMatch& match,
                                const std::function<Visit(github::MarkedComment&)>& visit);

}  // namespace tuvo::clients
