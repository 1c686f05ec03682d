#pragma once

// The TUVO_EVAL_* settings record, read and checked before the evaluation runs.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/ci_details.h"
#include "util/error.h"

namespace tuvo::clients {

// How the comment step writes its comment.
enum class CommentMode {
  kCreate,   // a new comment each run
  kUpdate,   // one marked comment, kept up to date in place
  kReplace,  // a new marked comment each run, the older ones hidden as outdated
};

// What a failed comment step does to the run.
enum class FailureMode { kFail, kWarn };

// The opt-in behaviour of the comment step, from the TUVO_EVAL_ variables.
struct Settings {
  CommentMode comment_mode = CommentMode::kCreate;
  std::string comment_key = "default";
  std::optional<std::string> comment_author = std::nullopt;  // none: learned from the token
  std::optional<std::int64_t> comment_limit = std::nullopt;  // code points; none: no limit
  bool comment_on_failure = false;
  int retries = 0;                         // how often one request may be tried again
  std::chrono::seconds retry_budget{120};  // the most all waits of the run may add up to
  FailureMode failure_mode = FailureMode::kFail;
  bool dry_run = false;  // compose the comment and log it instead of sending it
  // The commit the evaluation ran on, in lower-case hex: TUVO_EVAL_COMMIT's, else
  // the one the CI supplied; none: not known.
  std::optional<std::string> commit = std::nullopt;
  // TUVO_EVAL_CI's word: kCiAuto or a CI's name; empty: no CI is read.
  std::string ci_choice = "";
  // What the CI supplied of the details the explicit variables leave empty.
  CiDetails ci = {};
  // Also append the summary to the step summary file of GitHub Actions.
  bool step_summary = false;
};

// The word of TUVO_EVAL_COMMENT_MODE that chooses mode: "create", "update" or "replace".
std::string_view CommentModeName(CommentMode mode);

// The settings from the process environment, or the error naming the first variable
// (in the order of the table) whose value is not accepted.
util::Result<Settings> ReadSettings();

// The names of the variables ReadSettings reads, in the order it checks them.
std::vector<std::string_view> SettingNames();

}  // namespace tuvo::clients
