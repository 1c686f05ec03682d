// Transfers stay on https whichever options the loaded libcurl takes for it:
// the protocol names of 7.85.0 and later, or the bit masks before them, which
// the host's libcurl is made to take here the way an older one would.
#include <gtest/gtest.h>

#include <cstdarg>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clients/http/client.h"
#include "clients/http/curl_api.h"
#include "clients/http/test_transport.h"
#include "tests/common/plain_server.h"
#include "tests/common/tls_server.h"

namespace tuvo::clients::http {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::TlsServer;

// The host's curl_easy_setopt, behind SetoptBeforeProtocolNames.
decltype(&::curl_easy_setopt) host_setopt = nullptr;

// curl_easy_setopt as a libcurl before 7.85.0 answers it: the options that
// name protocols are unknown; any other is passed on, its argument read as the
// type the option's number gives.
// CURLoption's values all fit an int, so the enum passes through the argument
// list unchanged, as in libcurl's own curl_easy_setopt.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"
CURLcode SetoptBeforeProtocolNames(CURL* easy, CURLoption option, ...) {
  if (option == CURLOPT_PROTOCOLS_STR || option == CURLOPT_REDIR_PROTOCOLS_STR) {
    return CURLE_UNKNOWN_OPTION;
  }
  va_list arguments;
  va_start(arguments, option);
  CURLcode code = CURLE_OK;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = host_setopt(easy, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = host_setopt(easy, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = host_setopt(easy, option, va_arg(arguments, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = host_setopt(easy, option, va_arg(arguments, curl_off_t));
  } else {
    code = host_setopt(easy, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return code;
}
#pragma GCC diagnostic pop

// The host's libcurl, loaded as if it lacked the options that name protocols,
// and answering them as such a libcurl would; or the loading error.
const util::Result<CurlApi>& CurlWithoutProtocolNames() {
  static const util::Result<CurlApi> api = []() -> util::Result<CurlApi> {
    // curl_global_init runs once per process, on the library both tables share.
    const util::Result<const CurlApi*> initialised = InitLibrary();
    if (!initialised.ok()) return initialised.error();
#ifdef TUVO_STATIC
    util::Result<CurlApi> loaded = LinkedCurlApi({.protocol_names_missing = true});
#else
    util::Result<CurlApi> loaded = OpenCurlApi(kCurlLibrary, {.protocol_names_missing = true});
#endif
    if (!loaded.ok()) return loaded.error();
    host_setopt = loaded.value().curl_easy_setopt;
    loaded.value().curl_easy_setopt = &SetoptBeforeProtocolNames;
    return loaded;
  }();
  return api;
}

struct Form {
  const char* name;
  const util::Result<CurlApi>& (*curl)();  // none for the process's own libcurl
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class HttpsOnlyTest : public ::testing::TestWithParam<Form> {
 protected:
  // Makes *client a client over this test's form of libcurl that trusts the
  // test servers; the failure says why it could not.
  ::testing::AssertionResult Client(std::optional<HttpClient>* client) const {
    TransportSettings settings = Trusting();
    if (GetParam().curl != nullptr) {
      const util::Result<CurlApi>& curl = GetParam().curl();
      if (!curl.ok()) return ::testing::AssertionFailure() << curl.error().message();
      settings.curl = &curl.value();
    }
    return MakeClient(settings, client);
  }
};

HttpRequest Request(const std::string& method, const std::string& url) {
  return HttpRequest{method, url, {}, method == "POST" ? TextBody("{}") : nullptr};
}

TEST_P(HttpsOnlyTest, LibcurlItselfRefusesAPlainAddress) {
  test::PlainServer plain("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  std::optional<HttpClient> made;
  ASSERT_TRUE(Client(&made));
  HttpClient& client = *made;
  const std::string url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/";
  const util::Result<HttpAnswer> answer = client.Do(Request("GET", url));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(),
            "Get \"" + url + "\": Protocol \"http\" not supported or disabled in libcurl");
  EXPECT_TRUE(plain.heads().empty());
}

TEST_P(HttpsOnlyTest, RedirectsAreFollowedToHttpsAddressesOnly) {
  test::PlainServer plain("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/";
  TlsServer server([&plain_url](const RecordedRequest& request) {
    if (request.target == "/start") return Reply::With(302, "", {{"Location", "/middle"}});
    if (request.target == "/middle") return Reply::With(307, "", {{"Location", "/end"}});
    if (request.target == "/end") return Reply::With(200, "done");
    return Reply::With(308, "", {{"Location", plain_url}});
  });
  std::optional<HttpClient> made;
  ASSERT_TRUE(Client(&made));
  HttpClient& client = *made;

  const util::Result<HttpAnswer> followed = client.Do(Request("POST", server.base_url() + "start"));
  ASSERT_TRUE(followed.ok()) << followed.error().message();
  EXPECT_EQ(followed.value().status, 200);
  EXPECT_EQ(followed.value().body, "done");
  std::vector<std::string> sent;
  for (const RecordedRequest& request : server.requests()) {
    sent.push_back(request.method + " " + request.target);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"POST /start", "GET /middle", "GET /end"}));

  const util::Result<HttpAnswer> refused = client.Do(Request("GET", server.base_url() + "away"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "Get \"" + plain_url + "\": refusing to follow a redirect to a non-https address");
  EXPECT_TRUE(plain.heads().empty());
}

INSTANTIATE_TEST_SUITE_P(EachForm, HttpsOnlyTest,
                         ::testing::Values(Form{"ByName", nullptr},
                                           Form{"ByBitMask", &CurlWithoutProtocolNames}),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tuvo::clients::http
