// IsOwnComment: by account id when known, else by login.
#include "clients/own_identity.h"

#include <gtest/gtest.h>

#include <optional>

namespace tuvo::clients {
namespace {

using github::Identity;

TEST(IsOwnCommentTest, GoesByIdWhenTheIdentityHasOne) {
  const Identity by_id{"bot", 7};
  EXPECT_TRUE(IsOwnComment(by_id, "renamed", 7));
  EXPECT_FALSE(IsOwnComment(by_id, "bot", 8));
  // A missing id differs from 7, and the equal login is not tried as a fallback.
  EXPECT_FALSE(IsOwnComment(by_id, "bot", std::nullopt));
  const Identity by_login{"bot", std::nullopt};
  EXPECT_TRUE(IsOwnComment(by_login, "bot", 8));
  // Logins are compared byte for byte, so case matters.
  EXPECT_FALSE(IsOwnComment(by_login, "Bot", 8));
  EXPECT_FALSE(IsOwnComment(by_login, std::nullopt, 8));
  // Two absent logins would compare equal; requiring identity.login first makes this false.
  EXPECT_FALSE(IsOwnComment(Identity{}, std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace tuvo::clients
