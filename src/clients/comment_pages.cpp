// The walk through a pull request's comments and its bound.
#include "clients/comment_pages.h"

#include <string>
#include <utility>

#include "logging/logger.h"

namespace tuvo::clients {
namespace {

// Logs that a search read kMaxCommentPages pages and stopped there.
void LogPageBound() {
  logging::Info("stopped looking for the comment after " +
                std::to_string(kMaxCommentPages * github::kCommentsPerPage) + " comments");
}

}  // namespace

util::Status WalkMarkedComments(github::GithubClient& client, const CommentTarget& target,
                                const github::CommentMatch& match,
                                const std::function<Visit(github::MarkedComment&)>& visit) {
  // Only the first address is built here; every later one is the next link that a page returned.
  std::string url = client.CommentListUrl(target.owner, target.repo, target.number);
  bool found = false;
  for (int page = 1;; ++page) {
    util::Result<github::CommentPage> listed = client.GetCommentPage(url, match);
    if (!listed.ok()) return listed.error();
    for (github::MarkedComment& comment : listed.value().marked) {
      // The visitor gets a reference into listed, which is destroyed at the end of this pass, so
      // it must copy or move out what it wants to keep.
      const Visit next = visit(comment);
      if (next == Visit::kStop) return util::OkStatus();
      found = found || next == Visit::kFound;
    }
    // Checked before the bound, so a walk whose 30th page is its last ends here without logging
    // that it stopped early.
    if (!listed.value().next) return util::OkStatus();
    if (page == kMaxCommentPages) {
      if (!found) LogPageBound();
      return util::OkStatus();
    }
    url = std::move(*listed.value().next);
  }
}

}  // namespace tuvo::clients
