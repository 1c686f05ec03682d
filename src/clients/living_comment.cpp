#include "clients/living_comment.h"

#include <utility>

#include "logging/logger.h"

namespace tuvo::clients {
namespace {

// A search reads at most this many pages of 100 comments.
constexpr int kMaxPages = 30;

// Whose comments count as the token's own: learned at most once, when first asked.
class OwnIdentity {
 public:
  // An identity learned from author when given, else from the token through client.
  OwnIdentity(GithubClient& client, const std::optional<std::string>& author) : client_(&client) {
    if (author) learned_.emplace(Identity{*author, std::nullopt});
  }
  // An identity known already.
  explicit OwnIdentity(Identity known) : learned_(std::in_place, std::move(known)) {}

  // The identity, or the text of the last failure to learn it.
  const util::Result<Identity>& Get() {
    if (!learned_) {
      learned_.emplace(client_->GetViewer());
      if (!learned_->ok()) learned_.emplace(client_->GetAuthenticatedUser());
    }
    return *learned_;
  }

 private:
  GithubClient* client_ = nullptr;
  std::optional<util::Result<Identity>> learned_;
};

// What a search through the comments found.
struct Search {
  std::optional<MarkedComment> found;  // the oldest qualifying comment
  // Set when marked comments were listed but their owner could not be told.
  std::optional<util::Error> not_learned;
};

// Reads the issue's comments page by page, oldest first, up to the first one
// that is marked, owned by identity and not minimized.
util::Result<Search> FindOwnComment(GithubClient& client, const CommentTarget& target,
                                    const CommentMatch& match, OwnIdentity& identity) {
  std::string url = client.CommentListUrl(target.owner, target.repo, target.number);
  for (int page = 1;; ++page) {
    util::Result<CommentPage> listed = client.GetCommentPage(url, match);
    if (!listed.ok()) return listed.error();
    for (MarkedComment& comment : listed.value().marked) {
      const util::Result<Identity>& own = identity.Get();
      if (!own.ok()) return Search{std::nullopt, own.error()};
      if (!comment.minimized && IsOwnComment(own.value(), comment.user_login, comment.user_id)) {
        return Search{std::move(comment), std::nullopt};
      }
    }
    if (!listed.value().next) return Search{};
    if (page == kMaxPages) {
      logging::Info("stopped looking for the comment after 3000 comments");
      return Search{};
    }
    url = std::move(*listed.value().next);
  }
}

// The address to log for a written comment: the answer's, else the listed one.
std::string_view WrittenUrl(const IssueComment& written, std::string_view listed) {
  return written.html_url.empty() ? listed : std::string_view(written.html_url);
}

// After creating a comment: when a concurrent run's older comment qualifies too,
// writes body there and deletes the one just created, so that runs converge on
// the oldest comment.
util::Status GiveWayToOlder(GithubClient& client, const CommentTarget& target,
                            const CommentMatch& match, const IssueComment& created) {
  const auto created_line = [&created] {
    logging::Info("comment on PR created", {{"url", created.html_url}});
    return util::OkStatus();
  };
  if (!created.id || (!created.user_id && !created.user_login)) return created_line();
  // The created comment's author is the token's own account.
  OwnIdentity creator(Identity{created.user_login, created.user_id});
  util::Result<Search> again = FindOwnComment(client, target, match, creator);
  if (!again.ok()) return again.error();
  const std::optional<MarkedComment>& older = again.value().found;
  if (!older || older->id >= *created.id) return created_line();

  std::string url = older->html_url;
  if (!older->same_body) {
    util::Result<std::optional<IssueComment>> updated =
        client.UpdateIssueComment(target.owner, target.repo, older->id, match.body);
    if (!updated.ok()) return updated.error();
    // The older comment went meanwhile: the created one is the comment now.
    if (!updated.value()) return created_line();
    url = WrittenUrl(*updated.value(), url);
  }
  if (util::Status deleted = client.DeleteIssueComment(target.owner, target.repo, *created.id);
      !deleted.ok()) {
    return deleted;
  }
  logging::Info("comment on PR updated", {{"url", url}});
  return util::OkStatus();
}

}  // namespace

std::string CommentMarker(std::string_view key) {
  return "<!-- tuvo-eval:comment key=" + std::string(key) + " -->";
}

util::Status WriteLivingComment(GithubClient& client, const CommentTarget& target,
                                std::string_view marker, std::string_view body,
                                const std::optional<std::string>& author) {
  const CommentMatch match{marker, body};
  OwnIdentity identity(client, author);
  util::Result<Search> search = FindOwnComment(client, target, match, identity);
  if (!search.ok()) return search.error();
  if (const std::optional<MarkedComment>& found = search.value().found) {
    if (found->same_body) {
      logging::Info("comment on PR unchanged", {{"url", found->html_url}});
      return util::OkStatus();
    }
    util::Result<std::optional<IssueComment>> updated =
        client.UpdateIssueComment(target.owner, target.repo, found->id, body);
    if (!updated.ok()) return updated.error();
    if (updated.value()) {
      logging::Info("comment on PR updated",
                    {{"url", WrittenUrl(*updated.value(), found->html_url)}});
      return util::OkStatus();
    }
    // Deleted since it was listed: a new one takes its place.
  } else if (const std::optional<util::Error>& unknown = search.value().not_learned) {
    logging::Info("could not learn whose comments to update, creating a new comment",
                  {{"error", unknown->message()}});
  }
  util::Result<IssueComment> created =
      client.CreateIssueComment(target.owner, target.repo, target.number, body);
  if (!created.ok()) return created.error();
  return GiveWayToOlder(client, target, match, created.value());
}

}  // namespace tuvo::clients
