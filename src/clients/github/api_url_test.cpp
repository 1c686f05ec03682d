// ApiBaseUrl and GraphqlUrl: https base addresses taken and all else refused,
// user information first, and the GraphQL endpoint beside them.
#include "clients/github/api_url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tuvo::clients::github {
namespace {

TEST(ApiBaseUrlTest, AcceptsAbsoluteHttpsAddressesAndAddsTheFinalSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://api.github.com/", "https://api.github.com/"},
      {"https://ghe.example.com/api/v3", "https://ghe.example.com/api/v3/"},
      {"HTTPS://ghe.example.com:8443/api/v3/", "https://ghe.example.com:8443/api/v3/"},
      {"https://127.0.0.1:4443", "https://127.0.0.1:4443/"},
      {"https://[::1]:4443/x%20y", "https://[::1]:4443/x%20y/"},
      {"https://h:65535/", "https://h:65535/"},
      {"https://h:08443/", "https://h:08443/"},
      {"https://h:/", "https://h:/"},
  };
  for (const auto& [value, base] : cases) {
    const util::Result<std::string> got = ApiBaseUrl(value);
    ASSERT_TRUE(got.ok()) << value << ": " << got.error().message();
    EXPECT_EQ(got.value(), base);
  }
}

TEST(ApiBaseUrlTest, RefusesEverythingElse) {
  const std::string kInvalid =
      "GITHUB_API_URL must be an absolute https address such as https://HOST/api/v3/, not ";
  const std::pair<std::string, std::string> cases[] = {
      {"http://api.github.com/", kInvalid + "\"http://api.github.com/\""},
      {"api.github.com", kInvalid + "\"api.github.com\""},
      {"https://", kInvalid + "\"https://\""},
      {"https:///api/v3", kInvalid + "\"https:///api/v3\""},
      {"https://h/api?x=1", kInvalid + "\"https://h/api?x=1\""},
      {"https://h/api#top", kInvalid + "\"https://h/api#top\""},
      {"https://h/a b", kInvalid + "\"https://h/a b\""},
      {"https://h/a\nb", kInvalid + "\"https://h/a\\nb\""},
      {"https://h:99999/", kInvalid + "\"https://h:99999/\""},
      {"https://h:x/", kInvalid + "\"https://h:x/\""},
      {"https://h:65536/", kInvalid + "\"https://h:65536/\""},
      {"https://h:008443/", kInvalid + "\"https://h:008443/\""},
      {"https://h:+443/", kInvalid + "\"https://h:+443/\""},
      {"https://h:-1/", kInvalid + "\"https://h:-1/\""},
      {"https://h/a/../b", kInvalid + "\"https://h/a/../b\""},
      {"https://h/%zz", kInvalid + "\"https://h/%zz\""},
  };
  for (const auto& [value, error] : cases) {
    const util::Result<std::string> got = ApiBaseUrl(value);
    ASSERT_FALSE(got.ok()) << value;
    EXPECT_EQ(got.error().message(), error);
  }
}

// User information is found before any other check, so no error repeats it.
TEST(ApiBaseUrlTest, RefusesUserInformationBeforeAnyOtherFault) {
  const std::string cases[] = {
      "https://user:secret@h/",   "http://user:secret@127.0.0.1:8443/",
      " https://user:secret@h/",  "user:secret@h/api/v3",
      "https://user:secret@h:x/", "http:/user:secret@h/",
      "https://user@h/a/../b",    "https://us@er:secret@h/",
  };
  for (const std::string& value : cases) {
    const util::Result<std::string> got = ApiBaseUrl(value);
    ASSERT_FALSE(got.ok()) << value;
    EXPECT_EQ(got.error().message(), "GITHUB_API_URL must not hold user information") << value;
  }
}

TEST(GraphqlUrlTest, SitsBesideTheRestBase) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://api.github.com/", "https://api.github.com/graphql"},
      {"https://ghe.example/api/v3/", "https://ghe.example/api/graphql"},
      {"https://ghe.example/prefix/api/v3/", "https://ghe.example/prefix/api/graphql"},
      {"https://127.0.0.1:8443/v3/", "https://127.0.0.1:8443/v3/graphql"},
      {"https://h/api/v3/x/", "https://h/api/v3/x/graphql"},
  };
  for (const auto& [base, graphql] : cases) EXPECT_EQ(GraphqlUrl(base), graphql) << base;
}

}  // namespace
}  // namespace tuvo::clients::github
