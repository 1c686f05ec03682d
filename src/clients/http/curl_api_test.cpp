// Loading libcurl: every entry point resolved once, a missing library or
// entry point and too old a version refused, and the protocol options chosen.
#include "clients/http/curl_api.h"

#include <gtest/gtest.h>

namespace tuvo::clients::http {
namespace {

#ifdef TUVO_STATIC
// Why the tests of loading libcurl do not apply to the static program.
constexpr const char* kLinked = "the static program links libcurl: nothing is loaded";
#endif

// Curl() keeps its first outcome for the whole process and hands out the address of that one
// table, so comparing the pointers of two calls shows that the second loaded nothing anew.
TEST(CurlApiTest, ResolvesEveryEntryPointOfTheSystemLibrary) {
  const util::Result<const CurlApi*> curl = Curl();
  ASSERT_TRUE(curl.ok()) << curl.error().message();
// Expanding the same list that declares and fills the table makes an entry point added there
// checked here too.
#define TUVO_EXPECT_RESOLVED(name) EXPECT_NE(curl.value()->name, nullptr) << #name;
  TUVO_CURL_FUNCTIONS(TUVO_EXPECT_RESOLVED)
#undef TUVO_EXPECT_RESOLVED
  EXPECT_EQ(Curl().value(), curl.value()) << "loaded once";
}

TEST(CurlApiTest, AMissingLibraryOrEntryPointIsAnErrorValue) {
#ifdef TUVO_STATIC
  GTEST_SKIP() << kLinked;
#else
  const util::Result<CurlApi> missing = OpenCurlApi("libtuvo-no-such-library.so.4");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "loading libcurl: libtuvo-no-such-library.so.4: cannot open shared object file: No "
            "such file or directory");

  // This library has curl_global_init, the first name in TUVO_CURL_FUNCTIONS, so the first failed
  // lookup is the second name, curl_easy_init. Reordering the list changes the expected message.
  const util::Result<CurlApi> incomplete = OpenCurlApi(TUVO_FAKE_CURL);
  ASSERT_FALSE(incomplete.ok());
  EXPECT_EQ(incomplete.error().message(), std::string("loading libcurl: ") + TUVO_FAKE_CURL +
                                              ": undefined symbol: curl_easy_init");
#endif
}

TEST(CurlApiTest, ALibraryOlderThanTheOldestSupportedIsRefusedByItsVersion) {
#ifdef TUVO_STATIC
  GTEST_SKIP() << kLinked;
#else
  // The stand-in exports curl_version_info alone: its version is read first.
  const util::Result<CurlApi> old = OpenCurlApi(TUVO_FAKE_OLD_CURL);
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error().message(), std::string("loading libcurl: ") + TUVO_FAKE_OLD_CURL +
                                       " is version 7.79.1; 7.80.0 or later is needed");
#endif
}

TEST(CurlApiTest, TheProtocolOptionsFollowTheVersionOrWhatTheLoaderIsTold) {
  const util::Result<const CurlApi*> curl = Curl();
  ASSERT_TRUE(curl.ok()) << curl.error().message();
  // The expectation is computed from the installed library's version, so the test holds on both
  // sides of 7.85.0.
  const bool takes_names =
      curl.value()->curl_version_info(CURLVERSION_NOW)->version_num >= kFirstCurlWithProtocolNames;
  EXPECT_EQ(curl.value()->protocol_options,
            takes_names ? ProtocolOptions::kByName : ProtocolOptions::kByBitMask);

#ifdef TUVO_STATIC
  const util::Result<CurlApi> told = LinkedCurlApi({.protocol_names_missing = true});
#else
  // This fills a table of its own and leaves the one cached by Curl() as it was. On a libcurl
  // before 7.85.0 the result is the bit mask even without the assumption.
  const util::Result<CurlApi> told = OpenCurlApi(kCurlLibrary, {.protocol_names_missing = true});
#endif
  ASSERT_TRUE(told.ok()) << told.error().message();
  EXPECT_EQ(told.value().protocol_options, ProtocolOptions::kByBitMask);
}

}  // namespace
}  // namespace tuvo::clients::http
