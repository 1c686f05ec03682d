#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "clients/github/client.h"
#include "clients/github/resources.h"
#include "util/error.h"

namespace tuvo::clients {

// The issue whose comments are written.
struct CommentTarget {
  std::string_view owner;
  std::string_view repo;
  std::int64_t number = 0;
};

// The most pages of github::kCommentsPerPage comments one walk reads.
inline constexpr int kMaxCommentPages = 30;

// How a walk through an issue's comments ended.
enum class WalkEnd {
  kStopped,    // the visitor asked to stop
  kListEnded,  // at the last page, or at a next page on another origin
  kPageBound,  // after kMaxCommentPages pages, with more to read
};

// Reads target's comments through client page by page, oldest first, and gives
// visit each marked one (as match says) until visit returns false: how the walk
// ended, or the error of a page.
util::Result<WalkEnd> WalkMarkedComments(github::GithubClient& client, const CommentTarget& target,
                                         const github::CommentMatch& match,
                                         const std::function<bool(github::MarkedComment&)>& visit);

// Logs that a search read kMaxCommentPages pages and stopped there.
void LogPageBound();

}  // namespace tuvo::clients
