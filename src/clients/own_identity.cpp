// Learning and comparing the token's own identity.
#include "clients/own_identity.h"

#include <utility>

#include "logging/logger.h"

namespace tuvo::clients {

// Settles whose comments count as the token's own: the owner is given up front or looked up on the
// first Get, then compared with a comment's author. A known id decides alone, so a changed login
// still matches.
bool IsOwnComment(const github::Identity& identity, const std::optional<std::string>& login,
                  const std::optional<std::int64_t>& id) {
  if (identity.id) return id == identity.id;
  return identity.login && login == identity.login;
}

OwnIdentity::OwnIdentity(github::GithubClient& client, const std::optional<std::string>& author)
    : client_(&client) {
  if (author) learned_.emplace(github::Identity{*author, std::nullopt});
}

// client_ stays null here; Get never reaches it because learned_ is already filled.
OwnIdentity::OwnIdentity(github::Identity known) : learned_(std::in_place, std::move(known)) {}

const util::Result<github::Identity>& OwnIdentity::Get() {
  // A failure fills learned_ too, so later calls return it without asking again.
  if (!learned_) {
    learned_.emplace(client_->GetViewer());
    if (!learned_->ok()) learned_.emplace(client_->GetAuthenticatedUser());
  }
  return *learned_;
}

void LogIdentityNotLearned(const util::Error& error) {
  logging::Info("could not learn whose comments to update, creating a new comment",
                {{"error", error.message()}});
}

}  // namespace tuvo::clients
