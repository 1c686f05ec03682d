/*
 * Checks how a pull request number is taken from a web address and how the API base address is
 * validated and normalised. Both functions return a Result, and the tables compare either its
 * value or its exact error text. Tests assert ok() before they call value() or error(), because a
 * Result holds just one of them.
 */
#include "clients/github.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvo::clients {
namespace {

TEST(GetPrNumberTest, TakesTheLeftmostPullFollowedByDigits) {
  struct Case {
    std::string url;
    std::int64_t number;
  };
  // The search runs over the whole text, query and fragment included, and needs no host. In
  // /pull/abc/pull/7 the first match has no digits, so the next one gives 7. Digits end at the
  // first other character, and leading zeros do not count towards the size limit.
  const Case cases[] = {
      {"https://github.com/o/r/pull/42", 42},
      {"https://github.com/o/r/pull/42/files", 42},
      {"https://github.com/o/r/pull/42abc", 42},
      {"https://github.com/o/r/pull/abc/pull/7", 7},
      {"https://github.com/o/r/pull/12/pull/34", 12},
      {"https://github.com/o/r/pull/007", 7},
      {"https://github.com/o/r/pull/0", 0},
      {"https://github.com/o/r/pull/9223372036854775807", 9223372036854775807},
      {"https://github.com/o/r/pull/0000000000000000000000009223372036854775807",
       9223372036854775807},
      {"https://x/?from=/pull/5", 5},
      {"https://x/#/pull/6", 6},
      {"/pull/8", 8},
  };
  for (const Case& c : cases) {
    const util::Result<std::int64_t> got = getPrNumber(c.url);
    ASSERT_TRUE(got.ok()) << c.url << ": " << got.error().message();
    EXPECT_EQ(got.value(), c.number) << c.url;
  }
}

TEST(GetPrNumberTest, ReportsAddressesWithoutANumberAndNumbersTooLarge) {
  struct Case {
    std::string url;
    std::string error;
  };
  // The first six have no lower-case "/pull/" directly followed by an ASCII digit, and the error
  // repeats the whole address. The last two have digits that exceed 64 bits, and the error repeats
  // just those digits, leading zeros included.
  const Case cases[] = {
      {"https://github.com/o/r/pulls/42",
       "no PR number found in URL: https://github.com/o/r/pulls/42"},
      {"https://github.com/o/r/pull/", "no PR number found in URL: https://github.com/o/r/pull/"},
      {"https://github.com/o/r/PULL/42",
       "no PR number found in URL: https://github.com/o/r/PULL/42"},
      {"https://github.com/o/r/pull/\xd9\xa4\xd9\xa2",  // Arabic-Indic digits
       "no PR number found in URL: https://github.com/o/r/pull/\xd9\xa4\xd9\xa2"},
      {"https://github.com/o/r/pull/-3",
       "no PR number found in URL: https://github.com/o/r/pull/-3"},
      {"", "no PR number found in URL: "},
      {"https://github.com/o/r/pull/9223372036854775808",
       "failed to parse PR number: 9223372036854775808"},
      {"https://x/pull/00099999999999999999999/files",
       "failed to parse PR number: 00099999999999999999999"},
  };
  for (const Case& c : cases) {
    const util::Result<std::int64_t> got = getPrNumber(c.url);
    ASSERT_FALSE(got.ok()) << c.url;
    EXPECT_EQ(got.error().message(), c.error);
  }
}

TEST(ApiBaseUrlTest, AcceptsAbsoluteHttpsAddressesAndAddsTheFinalSlash) {
  // The scheme is written in lower case, while port, path and percent escapes are kept. The added
  // slash lets a relative path be appended directly.
  const std::pair<std::string, std::string> cases[] = {
      {"https://api.github.com/", "https://api.github.com/"},
      {"https://ghe.example.com/api/v3", "https://ghe.example.com/api/v3/"},
      {"HTTPS://ghe.example.com:8443/api/v3/", "https://ghe.example.com:8443/api/v3/"},
      {"https://127.0.0.1:4443", "https://127.0.0.1:4443/"},
      {"https://[::1]:4443/x%20y", "https://[::1]:4443/x%20y/"},
  };
  for (const auto& [value, base] : cases) {
    const util::Result<std::string> got = ApiBaseUrl(value);
    ASSERT_TRUE(got.ok()) << value << ": " << got.error().message();
    EXPECT_EQ(got.value(), base);
  }
}

TEST(ApiBaseUrlTest, RefusesEverythingElse) {
  // Ends in "not " because the refused value follows in quotes.
  const std::string kInvalid =
      "GITHUB_API_URL must be an absolute https address such as https://HOST/api/v3/, not ";
  // A line feed in the value is shown as \n, which keeps the error on one line. Port 99999 is
  // above the maximum of 65535. An address with user information gets its own text without the
  // value, so the password is not repeated.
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
