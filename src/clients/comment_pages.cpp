/*
 * Walks an issue's comment list page by page. The client builds the first address and each later
 * one is taken from the page just read, while the visitor decides after every marked comment
 * whether to go on.
 */
#include "clients/comment_pages.h"

#include <string>
#include <utility>

#include "logging/logger.h"

namespace tuvo::clients {

util::Result<WalkEnd> WalkMarkedComments(github::GithubClient& client, const CommentTarget& target,
                                         const github::CommentMatch& match,
                                         const std::function<bool(github::MarkedComment&)>& visit) {
  std::string url = client.CommentListUrl(target.owner, target.repo, target.number);
  for (int page = 1;; ++page) {
    util::Result<github::CommentPage> listed = client.GetCommentPage(url, match);
    if (!listed.ok()) return listed.error();
    for (github::MarkedComment& comment : listed.value().marked) {
      if (!visit(comment)) return WalkEnd::kStopped;
    }
    if (!listed.value().next) return WalkEnd::kListEnded;
    // Tested only once a next page is known to exist, so a list of exactly 30 pages ends as
    // kListEnded.
    if (page == kMaxCommentPages) return WalkEnd::kPageBound;
    url = std::move(*listed.value().next);
  }
}

void LogPageBound() {
  logging::Info("stopped looking for the comment after " +
                std::to_string(kMaxCommentPages * github::kCommentsPerPage) + " comments");
}

}  // namespace tuvo::clients
