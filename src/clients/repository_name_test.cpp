// The forms of a repository's owner and name that CI systems write: what each
// reader takes, and what it refuses.
#include "clients/repository_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tuvo::clients {
namespace {

// A reader, a text, and the owner and name it gives (owner "": none).
struct FormCase {
  std::optional<RepositoryName> (*read)(std::string_view);
  std::string text;
  std::string owner;
  std::string name = "";
};

std::string Shown(const std::optional<RepositoryName>& repository) {
  return repository ? repository->owner + " / " + repository->name : "none";
}

TEST(RepositoryNameTest, EachFormGivesTheOwnerAndNameOrNone) {
  const auto slug = RepositoryOfSlug;
  const auto clone = RepositoryOfCloneAddress;
  const auto pull = RepositoryOfPullAddress;
  const std::string long_name(100, 'n');
  const FormCase cases[] = {
      {slug, "octo-org/evals", "octo-org", "evals"},
      {slug, "Octo_Org-9/my.repo_x-1", "Octo_Org-9", "my.repo_x-1"},
      {slug, "o/" + long_name, "o", long_name},
      {slug, "o/" + long_name + "n", ""},
      {slug, "octo-org/evals/extra", ""},
      {slug, "octo-org", ""},
      {slug, "/evals", ""},
      {slug, "octo-org/", ""},
      {slug, "octo.org/evals", ""},  // an account name has no dot
      {slug, "octo-org/..", ""},
      {slug, "octo-org/.", ""},
      {slug, "octo-org/ev als", ""},
      {slug, " octo-org/evals", ""},
      {clone, "https://github.com/octo-org/evals.git", "octo-org", "evals"},
      {clone, "https://github.com/octo-org/evals", "octo-org", "evals"},
      {clone, "https://x-access-token:secret@ghe.example:8443/octo-org/evals.git", "octo-org",
       "evals"},
      {clone, "git@github.com:octo-org/evals.git", "octo-org", "evals"},
      {clone, "github.com:octo-org/evals", "octo-org", "evals"},
      {clone, "ssh://git@github.com/octo-org/evals.git", "octo-org", "evals"},
      {clone, "ssh://git@ghe.example:2222/octo-org/evals", "octo-org", "evals"},
      {clone, "https://github.com/octo-org/evals.git.git", "octo-org", "evals.git"},
      {clone, "https://github.com/octo-org/evals/", ""},
      {clone, "https://github.com/evals.git", ""},
      {clone, "https:///octo-org/evals.git", ""},
      {clone, "http://github.com/octo-org/evals.git", ""},
      {clone, "git://github.com/octo-org/evals.git", ""},
      {clone, "file:///srv/octo-org/evals.git", ""},
      {clone, "git@github.com:octo-org/group/evals.git", ""},
      {clone, "/srv/git/octo-org:evals", ""},
      {clone, "octo-org/evals", ""},
      {pull, "https://github.com/octo-org/evals/pull/42", "octo-org", "evals"},
      {pull, "https://ghe.example/octo-org/evals/pull/7", "octo-org", "evals"},
      {pull, "https://github.com/octo-org/evals/pull/", ""},
      {pull, "https://github.com/octo-org/evals/pull/42/files", ""},
      {pull, "https://github.com/octo-org/evals/pulls/42", ""},
      {pull, "https://github.com/evals/pull/42", ""},
      {pull, "https://github.com/x/octo-org/evals/pull/42", ""},
      {pull, "http://github.com/octo-org/evals/pull/42", ""},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<RepositoryName> read = c.read(c.text);
    if (c.owner.empty()) {
      EXPECT_FALSE(read.has_value()) << Shown(read);
    } else {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->owner, c.owner);
      EXPECT_EQ(read->name, c.name);
    }
  }
}

}  // namespace
}  // namespace tuvo::clients
