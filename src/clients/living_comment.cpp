#include "clients/living_comment.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "clients/comment_pages.h"
#include "clients/commit_line.h"
#include "clients/github/retry.h"
#include "clients/own_identity.h"
#include "logging/logger.h"

namespace tuvo::clients {
namespace {

// What a search through the comments found.
struct Search {
  std::optional<github::MarkedComment> found;  // the oldest qualifying comment
  // The ids of the newer qualifying comments whose body is the one to write,
  // when the search looked for them.
  std::vector<std::int64_t> copies;
  // Set when marked comments were listed but their owner could not be told.
  std::optional<util::Error> not_learned;
};

// Whether a search reads on past the comment found, for copies of the body.
enum class Copies { kIgnore, kCollect };

// Reads the issue's comments page by page, oldest first, up to the first one
// that is marked, owned by identity and not minimized; with Copies::kCollect
// on through the last page, for the newer such comments with the same body.
util::Result<Search> FindOwnComment(github::GithubClient& client, const CommentTarget& target,
                                    const github::CommentMatch& match, OwnIdentity& identity,
                                    Copies copies = Copies::kIgnore) {
  Search search;
  const auto visit = [&](github::MarkedComment& comment) {
    const util::Result<github::Identity>& own = identity.Get();
    if (!own.ok()) {
      search.not_learned = own.error();
      return false;
    }
    if (comment.minimized || !IsOwnComment(own.value(), comment.user_login, comment.user_id)) {
      return true;
    }
    if (!search.found) {
      search.found = std::move(comment);
      return copies == Copies::kCollect;
    }
    if (comment.same_body && comment.id > search.found->id) search.copies.push_back(comment.id);
    return true;
  };
  const util::Result<WalkEnd> end = WalkMarkedComments(client, target, match, visit);
  if (!end.ok()) return end.error();
  if (end.value() == WalkEnd::kPageBound && !search.found) LogPageBound();
  return search;
}

// Deletes the comments with ids; one deleted meanwhile counts as deleted.
util::Status DeleteCopies(github::GithubClient& client, const CommentTarget& target,
                          const std::vector<std::int64_t>& ids) {
  for (const std::int64_t id : ids) {
    util::Status deleted = client.DeleteIssueComment(target.owner, target.repo, id,
                                                     github::GithubClient::IfGone::kDone);
    if (!deleted.ok()) return deleted;
  }
  return util::OkStatus();
}

// The address to log for a written comment: the answer's, else the listed one.
std::string_view WrittenUrl(const github::IssueComment& written, std::string_view listed) {
  return written.html_url.empty() ? listed : std::string_view(written.html_url);
}

// After creating a comment: when a concurrent run's older comment qualifies too,
// writes body there (unless outdated and that comment records the head commit)
// and deletes the one just created, so that runs converge on the oldest comment.
util::Status GiveWayToOlder(github::GithubClient& client, const CommentTarget& target,
                            const github::CommentMatch& match, const github::IssueComment& created,
                            const std::optional<OutdatedRun>& outdated) {
  const auto created_line = [&created] {
    logging::Info("comment on PR created", {{"url", created.html_url}});
    return util::OkStatus();
  };
  if (!created.id || (!created.user_id && !created.user_login)) return created_line();
  // The created comment's author is the token's own account.
  OwnIdentity creator(github::Identity{created.user_login, created.user_id});
  util::Result<Search> again = FindOwnComment(client, target, match, creator);
  if (!again.ok()) return again.error();
  const std::optional<github::MarkedComment>& older = again.value().found;
  if (!older || older->id >= *created.id) return created_line();

  const bool kept = RecordsHead(outdated, *older);
  std::string url = older->html_url;
  if (!older->same_body && !kept) {
    util::Result<std::optional<github::IssueComment>> updated =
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
  if (kept) {
    LogKeptForHead(url, *outdated);
  } else {
    logging::Info("comment on PR updated", {{"url", url}});
  }
  return util::OkStatus();
}

// How one find-then-write step ended.
struct Step {
  util::Status status;
  bool post_failed = false;  // status is the failure of the POST of a new comment
};

// Writes body to found unless it holds it already or is kept for the head
// commit, then deletes the copies, and logs the outcome; false, with nothing
// logged, when found was deleted since it was listed.
util::Result<bool> WriteFound(github::GithubClient& client, const CommentTarget& target,
                              const github::CommentMatch& match, const github::MarkedComment& found,
                              const std::vector<std::int64_t>& copies,
                              const std::optional<OutdatedRun>& outdated) {
  const bool kept = RecordsHead(outdated, found);
  std::string url = found.html_url;
  if (!found.same_body && !kept) {
    util::Result<std::optional<github::IssueComment>> updated =
        client.UpdateIssueComment(target.owner, target.repo, found.id, match.body);
    if (!updated.ok()) return updated.error();
    if (!updated.value()) return false;
    url = std::string(WrittenUrl(*updated.value(), url));
  }
  if (util::Status deleted = DeleteCopies(client, target, copies); !deleted.ok()) {
    return deleted.error();
  }
  if (kept) {
    LogKeptForHead(url, *outdated);
  } else {
    logging::Info(found.same_body ? "comment on PR unchanged" : "comment on PR updated",
                  {{"url", url}});
  }
  return true;
}

// One find-then-write step: updates the comment found, or creates one with
// first_try counting the tries of the POST before. With Copies::kCollect, after
// a POST that may have arrived, the newer copies of the body beside the comment
// written are that POST's comment or copies of it, and are deleted.
Step FindThenWrite(github::GithubClient& client, const CommentTarget& target,
                   const github::CommentMatch& match, OwnIdentity& identity, int first_try,
                   Copies copies, const std::optional<OutdatedRun>& outdated) {
  util::Result<Search> search = FindOwnComment(client, target, match, identity, copies);
  if (!search.ok()) return {search.error()};
  if (const std::optional<github::MarkedComment>& found = search.value().found) {
    util::Result<bool> written =
        WriteFound(client, target, match, *found, search.value().copies, outdated);
    if (!written.ok()) return {written.error()};
    if (written.value()) return {};
    // Deleted since it was listed: a new one takes its place.
  } else if (const std::optional<util::Error>& unknown = search.value().not_learned) {
    LogIdentityNotLearned(*unknown);
  }
  util::Result<github::IssueComment> created =
      client.CreateIssueComment(target.owner, target.repo, target.number, match.body, first_try);
  if (!created.ok()) return {created.error(), true};
  return {GiveWayToOlder(client, target, match, created.value(), outdated)};
}

}  // namespace

std::string CommentMarker(std::string_view key) {
  return "<!-- tuvo-eval:comment key=" + std::string(key) + " -->";
}

util::Status WriteLivingComment(github::GithubClient& client, const CommentTarget& target,
                                std::string_view marker, std::string_view body,
                                const std::optional<std::string>& author,
                                const std::optional<OutdatedRun>& outdated) {
  const github::CommentMatch match{marker, body};
  OwnIdentity identity(client, author);
  Copies copies = Copies::kIgnore;
  for (int first_try = 1;;) {
    const Step step = FindThenWrite(client, target, match, identity, first_try, copies, outdated);
    if (!step.post_failed) return step.status;
    // A POST that may have arrived is tried again as the whole step, so that
    // the list, read again, shows the comment if it did.
    const std::optional<int> next_try =
        github::WaitToRetryLostPost(client.retry_policy(), step.status.error());
    if (!next_try) return step.status;
    first_try = *next_try;
    copies = Copies::kCollect;
  }
}

}  // namespace tuvo::clients
