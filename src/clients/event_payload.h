#pragma once

// The pull request a GitHub Actions event payload (the file GITHUB_EVENT_PATH
// names) carries, read as a stream that keeps only the few members it needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tuvo::clients {

// The kind of event whose payload names a pull request, by where it does.
enum class PayloadKind {
  kPullRequest,   // pull_request.number and pull_request.head.sha
  kIssueComment,  // issue.number, when issue.pull_request is present and not null; no commit
  kWorkflowRun,   // the lowest workflow_run.pull_requests[].number; workflow_run.head_sha
};

// The payload kind of a GITHUB_EVENT_NAME value; none for an event that carries no pull request.
std::optional<PayloadKind> PayloadKindOf(std::string_view event_name);

// The pull request an event payload names.
struct PayloadPullRequest {
  std::optional<std::int64_t> number;  // none: the payload names none
  // The head commit as the payload writes it (unchecked); none when absent or not a string.
  std::optional<std::string> head;
};

// The pull request that the payload file at path names for an event of kind, read as a stream
// keeping only those members; or the reason it cannot be read.
util::Result<PayloadPullRequest> ReadEventPayload(const std::string& path, PayloadKind kind);

}  // namespace tuvo::clients
