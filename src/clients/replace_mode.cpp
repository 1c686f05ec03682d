// Replace mode: posting the new comment, finding a lost POST's, and hiding
// the older ones.
#include "clients/replace_mode.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/comment_pages.h"
#include "clients/github/api_error.h"
#include "clients/github/retry.h"
#include "clients/mode_context.h"
#include "clients/own_identity.h"
#include "logging/logger.h"

namespace tuvo::clients {
namespace {

// Whether replace mode takes comment for hidden already: its "minimized"
// member is present and not null. An odd value is no reason to hide the
// comment again, nor to take it for visible in the outdated run's guard.
bool IsHidden(const github::MarkedComment& comment) {
  return comment.minimized != github::MinimizedMember::kAbsent;
}

// What a search for the token's newest own comment of some kind found.
struct Lookup {
  std::optional<github::MarkedComment> newest;  // the newest comment that counts
  std::optional<util::Error> not_learned;       // why the owner could not be told
};

// Reads the issue's comments for the newest one that counts (tried cheaply
// first, so that the owner is learned only when one may count) and is the
// token's own.
util::Result<Lookup> FindNewestOwn(
    const ModeContext& mode, const std::function<bool(const github::MarkedComment&)>& counts) {
  Lookup lookup;
  const auto visit = [&](github::MarkedComment& comment) {
    if (!counts(comment)) return Visit::kReadOn;
    const util::Result<github::Identity>& own = mode.identity.Get();
    if (!own.ok()) {
      lookup.not_learned = own.error();
      return Visit::kStop;
    }
    // Listed oldest first: the last one kept is the newest.
    if (!IsOwnComment(own.value(), comment.user_login, comment.user_id)) return Visit::kReadOn;
    lookup.newest = std::move(comment);
    return Visit::kFound;
  };
  const util::Status walked = WalkMarkedComments(mode.client, mode.target, mode.match, visit);
  if (!walked.ok()) return walked.error();
  return lookup;
}

// The listed comment as the answer to its POST gives it.
github::IssueComment AsPosted(github::MarkedComment listed) {
  return github::IssueComment{listed.id, std::move(listed.node_id), std::move(listed.html_url),
                              std::move(listed.user_login), listed.user_id};
}

// Looks for the comment that a POST of match's body left when its answer was
// lost: the token's newest own comment of the key that holds the body and that
// the service created no earlier than since, its clock before the POST's first
// try; hidden or not, as a run that posted after it may have hidden it
// already. An earlier run's comment with the same summary is older than since.
// Without since that cannot be told, so the newest own comment counts only
// when it holds the body and is visible. The comment found, none, or the
// error of the list.
util::Result<std::optional<github::MarkedComment>> FindLostPost(
    const ModeContext& mode, const std::optional<std::chrono::sys_seconds>& since) {
  const auto counts = [&since](const github::MarkedComment& comment) {
    return !since || (comment.same_body && comment.created_at && *comment.created_at >= *since);
  };
  util::Result<Lookup> newest = FindNewestOwn(mode, counts);
  if (!newest.ok()) return newest.error();
  std::optional<github::MarkedComment>& found = newest.value().newest;
  if (found && !since && !(found->same_body && !IsHidden(*found))) found.reset();
  return std::move(found);
}

// POSTs the body. After a POST that may have arrived, when the policy allows
// another try, first looks for the comment it left (FindLostPost) and takes
// that one. The comment posted, or the error.
util::Result<github::IssueComment> Post(const ModeContext& mode) {
  // The service's clock at its answer before this POST: no comment of this
  // run's can be older.
  const std::optional<std::chrono::sys_seconds> since = mode.client.service_time();
  for (int first_try = 1;;) {
    util::Result<github::IssueComment> created = mode.client.CreateIssueComment(
        mode.target.owner, mode.target.repo, mode.target.number, mode.match.body, first_try);
    if (created.ok()) return created;
    const std::optional<int> next_try =
        github::WaitToRetryLostPost(mode.client.retry_policy(), created.error());
    if (!next_try) return created.error();
    util::Result<std::optional<github::MarkedComment>> found = FindLostPost(mode, since);
    if (!found.ok()) return found.error();
    if (found.value()) return AsPosted(std::move(*found.value()));
    first_try = *next_try;
  }
}

// Logs a hide of the comment at url that failed with error; the step goes on.
void WarnHideFailed(std::string_view url, const util::Error& error) {
  logging::Warn("failed hiding an older comment", {{"url", url}, {"error", error.message()}});
}

// Hides the comment node_id, logging a failure with url: whether it is hidden.
bool Hide(github::GithubClient& client, std::string_view node_id, std::string_view url) {
  if (node_id.empty()) {
    WarnHideFailed(url, util::Error("the comment has no node_id"));
    return false;
  }
  const util::Status hidden = client.MinimizeComment(node_id);
  if (!hidden.ok()) WarnHideFailed(url, hidden.error());
  return hidden.ok();
}

// What the walk after the POST found to hide.
struct Older {
  std::vector<github::MarkedComment> visible;  // own, older and not hidden, newest first
  // Taken out of visible for an outdated run: the newest of them that records
  // the head commit, which stays visible.
  std::optional<github::MarkedComment> head;
};

// The own comments older than created that are not hidden, or the error of the walk.
util::Result<Older> FindOlder(const ModeContext& mode, std::int64_t created,
                              const github::Identity& own) {
  Older older;
  const auto visit = [&](github::MarkedComment& comment) {
    if (comment.id < created && !IsHidden(comment) &&
        IsOwnComment(own, comment.user_login, comment.user_id)) {
      older.visible.push_back(std::move(comment));
    }
    return Visit::kReadOn;
  };
  const util::Status walked = WalkMarkedComments(mode.client, mode.target, mode.match, visit);
  if (!walked.ok()) return walked.error();
  std::vector<github::MarkedComment>& visible = older.visible;
  std::sort(
      visible.begin(), visible.end(),
      [](const github::MarkedComment& a, const github::MarkedComment& b) { return a.id > b.id; });
  const auto head =
      std::find_if(visible.begin(), visible.end(), [&mode](const github::MarkedComment& comment) {
        return RecordsHead(mode.outdated, comment);
      });
  if (head != visible.end()) {
    older.head = std::move(*head);
    visible.erase(head);
  }
  return older;
}

// Hides the older comments of own that created replaces, at most
// kMaxHiddenPerRun, and logs how many; an outdated run whose comment is newer
// than one recording the head hides its own instead of that one.
void HideOlder(const ModeContext& mode, const github::IssueComment& created,
               const github::Identity& own) {
  util::Result<Older> older = FindOlder(mode, *created.id, own);
  if (!older.ok()) {
    const github::RequestFailure* failure = older.error().detail<github::RequestFailure>();
    WarnHideFailed(failure != nullptr ? std::string_view(failure->url) : "", older.error());
    return;
  }
  const std::vector<github::MarkedComment>& visible = older.value().visible;
  std::size_t count = 0;
  for (std::size_t i = 0; i < visible.size() && i < kMaxHiddenPerRun; ++i) {
    if (Hide(mode.client, visible[i].node_id, visible[i].html_url)) ++count;
  }
  if (count > 0) logging::Info("older comments hidden", {{"count", std::to_string(count)}});
  if (const std::optional<github::MarkedComment>& head = older.value().head) {
    Hide(mode.client, created.node_id, created.html_url);
    LogKeptForHead(head->html_url, *mode.outdated);
  }
}

}  // namespace

util::Status WriteInReplaceMode(github::GithubClient& client, const CommentTarget& target,
                                std::string_view marker, std::string_view body,
                                const std::optional<std::string>& author,
                                const std::optional<OutdatedRun>& outdated) {
  const github::CommentMatch match{marker, body};
  OwnIdentity identity(client, author);
  const ModeContext mode{client, target, match, identity, outdated};
  if (outdated) {
    util::Result<Lookup> head = FindNewestOwn(mode, [&outdated](const auto& comment) {
      return !IsHidden(comment) && RecordsHead(outdated, comment);
    });
    if (!head.ok()) return head.error();
    if (head.value().newest) {
      LogKeptForHead(head.value().newest->html_url, *outdated);
      return util::OkStatus();
    }
    if (const std::optional<util::Error>& unknown = head.value().not_learned) {
      LogIdentityNotLearned(*unknown);
    }
  }
  const util::Result<github::IssueComment> created = Post(mode);
  if (!created.ok()) return created.error();
  logging::Info("comment on PR created", {{"url", created.value().html_url}});
  const github::Identity own =
      author ? github::Identity{*author, std::nullopt}
             : github::Identity{created.value().user_login, created.value().user_id};
  if (created.value().id && (own.login || own.id)) HideOlder(mode, created.value(), own);
  return util::OkStatus();
}

}  // namespace tuvo::clients
