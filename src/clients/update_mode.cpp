// Update mode: finding the one comment, writing it, and converging with runs
// that race.
#include "clients/update_mode.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "clients/comment_pages.h"
#include "clients/github/retry.h"
#include "clients/mode_context.h"
#include "clients/own_identity.h"
#include "logging/logger.h"

namespace tuvo::clients {
namespace {

// Whether update mode takes comment for hidden: only when its "minimized"
// member is an object, as GitHub writes it. A comment with an odd member is
// updated rather than passed over for a second one.
bool IsHidden(const github::MarkedComment& comment) {
  return comment.minimized == github::MinimizedMember::kObject;
}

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
// that is marked, the token's own and not hidden; with Copies::kCollect on
// through the last page, for the newer such comments with the same body.
util::Result<Search> FindOwnComment(const ModeContext& mode, Copies copies = Copies::kIgnore) {
  Search search;
  const auto visit = [&](github::MarkedComment& comment) {
    const util::Result<github::Identity>& own = mode.identity.Get();
    if (!own.ok()) {
      search.not_learned = own.error();
      return Visit::kStop;
    }
    if (IsHidden(comment) || !IsOwnComment(own.value(), comment.user_login, comment.user_id)) {
      return Visit::kReadOn;
    }
    if (!search.found) {
      search.found = std::move(comment);
      return copies == Copies::kCollect ? Visit::kFound : Visit::kStop;
    }
    if (comment.same_body && comment.id > search.found->id) search.copies.push_back(comment.id);
    return Visit::kReadOn;
  };
  const util::Status walked = WalkMarkedComments(mode.client, mode.target, mode.match, visit);
  if (!walked.ok()) return walked.error();
  return search;
}

// Deletes the comments with ids; one deleted meanwhile counts as deleted.
util::Status DeleteCopies(const ModeContext& mode, const std::vector<std::int64_t>& ids) {
  for (const std::int64_t id : ids) {
    util::Status deleted = mode.client.DeleteIssueComment(mode.target.owner, mode.target.repo, id,
                                                          github::GithubClient::IfGone::kDone);
    if (!deleted.ok()) return deleted;
  }
  return util::OkStatus();
}

// What writing the body into a listed comment came to.
struct Written {
  bool kept = false;  // left to the head commit's run, nothing written
  std::string url;    // of the comment, for the log
};

// Writes the body into comment unless it holds it already or is kept for the
// head commit: what was done; none, with nothing written, when the comment
// was deleted since it was listed; or the error of the PATCH.
util::Result<std::optional<Written>> WriteUnlessHeldOrKept(const ModeContext& mode,
                                                           const github::MarkedComment& comment) {
  Written written{RecordsHead(mode.outdated, comment), comment.html_url};
  if (comment.same_body || written.kept) return std::optional<Written>(std::move(written));
  util::Result<std::optional<github::IssueComment>> updated = mode.client.UpdateIssueComment(
      mode.target.owner, mode.target.repo, comment.id, mode.match.body);
  if (!updated.ok()) return updated.error();
  if (!updated.value()) return std::optional<Written>();
  // The address to log is the answer's, else the listed one.
  if (!updated.value()->html_url.empty()) written.url = std::move(updated.value()->html_url);
  return std::optional<Written>(std::move(written));
}

// After creating a comment: when a concurrent run's older comment qualifies too,
// writes body there (unless outdated and that comment records the head commit)
// and deletes the one just created, so that runs converge on the oldest comment.
util::Status GiveWayToOlder(const ModeContext& mode, const github::IssueComment& created) {
  const auto created_line = [&created] {
    logging::Info("comment on PR created", {{"url", created.html_url}});
    return util::OkStatus();
  };
  if (!created.id || (!created.user_id && !created.user_login)) return created_line();
  // The created comment's author is the token's own account.
  OwnIdentity creator(github::Identity{created.user_login, created.user_id});
  const ModeContext as_creator{mode.client, mode.target, mode.match, creator, mode.outdated};
  util::Result<Search> again = FindOwnComment(as_creator);
  if (!again.ok()) return again.error();
  const std::optional<github::MarkedComment>& older = again.value().found;
  if (!older || older->id >= *created.id) return created_line();

  util::Result<std::optional<Written>> written = WriteUnlessHeldOrKept(mode, *older);
  if (!written.ok()) return written.error();
  // The older comment went meanwhile: the created one is the comment now.
  if (!written.value()) return created_line();
  if (util::Status deleted =
          mode.client.DeleteIssueComment(mode.target.owner, mode.target.repo, *created.id);
      !deleted.ok()) {
    return deleted;
  }
  if (written.value()->kept) {
    LogKeptForHead(written.value()->url, *mode.outdated);
  } else {
    logging::Info("comment on PR updated", {{"url", written.value()->url}});
  }
  return util::OkStatus();
}

// How one find-then-write step ended.
struct Step {
  util::Status status;
  bool post_failed = false;  // status is the failure of the POST of a new comment
};

// Writes the body to found unless it holds it already or is kept for the head
// commit, then deletes the copies, and logs the outcome; false, with nothing
// logged, when found was deleted since it was listed.
util::Result<bool> WriteFound(const ModeContext& mode, const github::MarkedComment& found,
                              const std::vector<std::int64_t>& copies) {
  util::Result<std::optional<Written>> written = WriteUnlessHeldOrKept(mode, found);
  if (!written.ok()) return written.error();
  if (!written.value()) return false;
  if (util::Status deleted = DeleteCopies(mode, copies); !deleted.ok()) return deleted.error();
  if (written.value()->kept) {
    LogKeptForHead(written.value()->url, *mode.outdated);
  } else {
    logging::Info(found.same_body ? "comment on PR unchanged" : "comment on PR updated",
                  {{"url", written.value()->url}});
  }
  return true;
}

// One find-then-write step: updates the comment found, or creates one with
// first_try counting the tries of the POST before. With Copies::kCollect, after
// a POST that may have arrived, the newer copies of the body beside the comment
// written are that POST's comment or copies of it, and are deleted.
Step FindThenWrite(const ModeContext& mode, int first_try, Copies copies) {
  util::Result<Search> search = FindOwnComment(mode, copies);
  if (!search.ok()) return {search.error()};
  if (const std::optional<github::MarkedComment>& found = search.value().found) {
    util::Result<bool> written = WriteFound(mode, *found, search.value().copies);
    if (!written.ok()) return {written.error()};
    if (written.value()) return {};
    // Deleted since it was listed: a new one takes its place.
  } else if (const std::optional<util::Error>& unknown = search.value().not_learned) {
    LogIdentityNotLearned(*unknown);
  }
  util::Result<github::IssueComment> created = mode.client.CreateIssueComment(
      mode.target.owner, mode.target.repo, mode.target.number, mode.match.body, first_try);
  if (!created.ok()) return {created.error(), true};
  return {GiveWayToOlder(mode, created.value())};
}

}  // namespace

util::Status WriteInUpdateMode(github::GithubClient& client, const CommentTarget& target,
                               std::string_view marker, std::string_view body,
                               const std::optional<std::string>& author,
                               const std::optional<OutdatedRun>& outdated) {
  const github::CommentMatch match{marker, body};
  OwnIdentity identity(client, author);
  const ModeContext mode{client, target, match, identity, outdated};
  Copies copies = Copies::kIgnore;
  for (int first_try = 1;;) {
    const Step step = FindThenWrite(mode, first_try, copies);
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
