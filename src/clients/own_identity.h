#pragma once

// Whose comments are the token's own, learned once from the token or given by a setting.
#include <cstdint>
#include <optional>
#include <string>

#include "clients/github/client.h"
#include "clients/github/resources.h"
#include "util/error.h"

namespace tuvo::clients {

// Whether a comment by login and id belongs to identity: by id when identity has
// one, else by login.
bool IsOwnComment(const github::Identity& identity, const std::optional<std::string>& login,
                  const std::optional<std::int64_t>& id);

// Whose comments count as the token's own: learned at most once, when first asked.
class OwnIdentity {
 public:
  // An identity learned from author when given, else from the token through
  // client (the GraphQL viewer, then GET user), which must outlive it.
  OwnIdentity(github::GithubClient& client, const std::optional<std::string>& author);
  // An identity known already.
  explicit OwnIdentity(github::Identity known);

  // The identity, or the text of the last failure to learn it.
  const util::Result<github::Identity>& Get();

 private:
  github::GithubClient* client_ = nullptr;
  std::optional<util::Result<github::Identity>> learned_;
};

// Logs that whose comments are own could not be learned (error says why), so
// that a new comment is created without looking at the others.
void LogIdentityNotLearned(const util::Error& error);

}  // namespace tuvo::clients
