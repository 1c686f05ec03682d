#pragma once

// A GitHub repository's owner and name, and the forms CI systems write them in:
// "owner/name", a clone address, a pull request's web address.
#include <optional>
#include <string>
#include <string_view>

namespace tuvo::clients {

// The owner (a user or an organisation) and the name of a repository.
struct RepositoryName {
  std::string owner;
  std::string name;
};

// Whether text is an account name: 1 to 100 of A-Z, a-z, 0-9, "-" and "_".
bool IsOwnerName(std::string_view text);

// Whether text is a repository name: 1 to 100 of A-Z, a-z, 0-9, ".", "_" and
// "-", other than "." and "..".
bool IsRepositoryName(std::string_view text);

// The repository of "owner/name"; none for any other text.
std::optional<RepositoryName> RepositoryOfSlug(std::string_view slug);

// The repository of a clone address, "https://HOST/owner/name",
// "ssh://[USER@]HOST[:PORT]/owner/name" or "[USER@]HOST:owner/name", each
// perhaps ending in ".git"; none for any other text.
std::optional<RepositoryName> RepositoryOfCloneAddress(std::string_view address);

// The repository of a pull request's web address, "https://HOST/owner/name/pull/NUMBER";
// none for any other text.
std::optional<RepositoryName> RepositoryOfPullAddress(std::string_view address);

}  // namespace tuvo::clients
