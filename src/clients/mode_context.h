#pragma once

// What every step of update and replace mode works with.
#include <optional>

#include "clients/comment_target.h"
#include "clients/github/client.h"
#include "clients/github/resources.h"
#include "clients/outdated_run.h"
#include "clients/own_identity.h"

namespace tuvo::clients {

// The client, the issue, the body being written, whose comments are the
// token's own and, for a run of an older commit than the head, that run; each
// outlives the context.
struct ModeContext {
  github::GithubClient& client;
  const CommentTarget& target;
  const github::CommentMatch& match;
  OwnIdentity& identity;
  const std::optional<OutdatedRun>& outdated;
};

}  // namespace tuvo::clients
