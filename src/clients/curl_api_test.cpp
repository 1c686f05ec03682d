/*
 * Loads the real system library and then two that must fail, checking that a load problem comes
 * back as an error value with the loader's message.
 */
#include "clients/curl_api.h"

#include <gtest/gtest.h>

namespace tuvo::clients {
namespace {

TEST(CurlApiTest, ResolvesEveryEntryPointOfTheSystemLibrary) {
  const util::Result<const CurlApi*> curl = Curl();
  ASSERT_TRUE(curl.ok()) << curl.error().message();
// Expanded over the same list that declares the members, so a newly listed function is checked
// without editing this test.
#define TUVO_EXPECT_RESOLVED(name) EXPECT_NE(curl.value()->name, nullptr) << #name;
  TUVO_CURL_FUNCTIONS(TUVO_EXPECT_RESOLVED)
#undef TUVO_EXPECT_RESOLVED
  EXPECT_EQ(Curl().value(), curl.value()) << "loaded once";
}

TEST(CurlApiTest, AMissingLibraryOrEntryPointIsAnErrorValue) {
  const util::Result<CurlApi> missing = OpenCurlApi("libtuvo-no-such-library.so.4");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "loading libcurl: libtuvo-no-such-library.so.4: cannot open shared object file: No "
            "such file or directory");

  // Resolution stops at the first missing symbol, so the message names curl_easy_init even if
  // later entries are absent too.
  const util::Result<CurlApi> incomplete = OpenCurlApi(TUVO_FAKE_CURL);
  ASSERT_FALSE(incomplete.ok());
  EXPECT_EQ(incomplete.error().message(), std::string("loading libcurl: ") + TUVO_FAKE_CURL +
                                              ": undefined symbol: curl_easy_init");
}

}  // namespace
}  // namespace tuvo::clients
