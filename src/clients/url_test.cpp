/*
 * Checks ApiBaseUrl on tables of addresses, each row holding an input and the exact address or
 * error message it must give. The first table covers addresses that pass and how they are
 * normalised, the second those that are refused. Rows are independent, and a failure prints the
 * input that caused it.
 */
#include "clients/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tuvo::clients {
namespace {

// The scheme matches in any case and comes back in lower case. The port text is kept as written,
// so "08443" keeps its zero and an empty port keeps its colon.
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
    // ASSERT rather than EXPECT, so that value() is not read from a failed result.
    ASSERT_TRUE(got.ok()) << value << ": " << got.error().message();
    EXPECT_EQ(got.value(), base);
  }
}

TEST(ApiBaseUrlTest, RefusesEverythingElse) {
  // The message quotes the input with control characters escaped, so a newline shows as \n. The
  // row with user information has its own message, which leaves the address and its password out.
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
      {"https://user:secret@h/", "GITHUB_API_URL must not hold user information"},
  };
  for (const auto& [value, error] : cases) {
    const util::Result<std::string> got = ApiBaseUrl(value);
    ASSERT_FALSE(got.ok()) << value;
    EXPECT_EQ(got.error().message(), error);
  }
}

}  // namespace
}  // namespace tuvo::clients
