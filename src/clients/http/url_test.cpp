// WithoutUserInfo and WithoutUserInfoIn: user information dropped from an
// address and from each address in a text, hosts and paths kept.
#include "clients/http/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tuvo::clients::http {
namespace {

TEST(WithoutUserInfoTest, DropsTheUserInformationAndKeepsHostAndPort) {
  const std::pair<std::string, std::string> cases[] = {
      {"ftp://user:secret@127.0.0.1:1", "ftp://127.0.0.1:1"},
      {"http://user:secret@[::1", "http://[::1"},
      {"user:secret@proxy:3128", "proxy:3128"},
      {"https://us@er:se@cret@h/p@q?x=@#@", "https://h/p@q?x=@#@"},
      {"https://h/a@b", "https://h/a@b"},
      {"https://api.github.com/", "https://api.github.com/"},
      {"proxy:3128", "proxy:3128"},
      {"", ""},
  };
  for (const auto& [address, stripped] : cases) {
    EXPECT_EQ(WithoutUserInfo(address), stripped) << address;
  }
}

TEST(WithoutUserInfoTest, DropsTheUserInformationOfEachAddressInAText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Unsupported proxy scheme for 'ftp://user:secret@127.0.0.1:1'",
       "Unsupported proxy scheme for 'ftp://127.0.0.1:1'"},
      {"from \"https://a:b@x/\" to http://c@y:2 and s://d@",
       "from \"https://x/\" to http://y:2 and s://"},
      {"mail me@example.com at https://x/a@b", "mail me@example.com at https://x/a@b"},
      {"a://b://c@d", "a://b://d"},
      {"no address at all", "no address at all"},
  };
  for (const auto& [text, stripped] : cases) {
    EXPECT_EQ(WithoutUserInfoIn(text), stripped) << text;
  }
}

}  // namespace
}  // namespace tuvo::clients::http
