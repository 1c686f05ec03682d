#pragma once

// The messages of the program's JSON log lines, as the tests expect them.
#include <string>

namespace tuvo::test {

// Logged before the evaluation command starts.
inline const std::string kExecuting = "executing...";
// Logged when the comment step is skipped for want of a token.
inline const std::string kNoToken = "no github token provided, skipping comment on PR";
// Logged when the comment step is skipped for want of the pull request's coordinates.
inline const std::string kNoDetails = "github details not provided, skipping comment on PR";
// Logged when the summary file cannot be read.
inline const std::string kReadFailed =
    "failed reading contents from artifacts file location provided at --result-location";

// The comment step's lines beyond posting one comment: update mode, the
// comment limit, retries, a failed comment that the run goes on past, a dry run.
inline const std::string kCommentCreated = "comment on PR created";
inline const std::string kCommentUpdated = "comment on PR updated";
inline const std::string kCommentUnchanged = "comment on PR unchanged";
inline const std::string kSummaryCut = "summary cut to fit the comment limit";
inline const std::string kRetrying = "retrying request";
inline const std::string kCommentFailed = "failed commenting on PR";
inline const std::string kDryRun = "dry run, comment not posted";
// Update mode without the token's identity, and at the bound of its search
// through the list's pages (30 pages of 100).
inline const std::string kIdentityNotLearned =
    "could not learn whose comments to update, creating a new comment";
inline const std::string kStoppedLooking = "stopped looking for the comment after 3000 comments";
// Replace mode's hiding of the older comments: the count hidden, and a WARN
// line for each one that could not be.
inline const std::string kOlderHidden = "older comments hidden";
inline const std::string kHideFailed = "failed hiding an older comment";

// The lines of a run that knows its commit: the pull request looked up by it,
// and a comment left to the run for the head commit.
inline const std::string kSeveralPulls =
    "several open pull requests for commit, commenting on the lowest number";
inline const std::string kNoPullForCommit =
    "no open pull request for commit, skipping comment on PR";
inline const std::string kLeftForHead = "comment on PR left as it is, it is for a newer commit";
// What the CI supplied of the pull request's details (TUVO_EVAL_CI).
inline const std::string kFromCi = "pull request details from CI";

// GitHub Actions' step summary (TUVO_EVAL_STEP_SUMMARY=1) that could not be written.
inline const std::string kStepSummaryFailed = "failed writing the step summary";

}  // namespace tuvo::test
