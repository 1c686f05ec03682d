#pragma once

// An HTTP client over one transport that follows redirects to https
// addresses only, keeping the token to the first origin.
#include <memory>
#include <string>
#include <string_view>

#include "clients/http/message.h"
#include "clients/http/transport.h"
#include "util/error.h"

namespace tuvo::clients::http {

// Sends requests through one transport and follows redirects: 301, 302 and 303
// as a GET without body, 307 and 308 with method and body, to https addresses
// only, with at most ten requests per call. Authorization goes only to the
// origin (scheme, host, port) of the first request.
class HttpClient {
 public:
  explicit HttpClient(std::unique_ptr<HttpTransport> transport);

  // The answer to the last request sent, or the transport error text: the method
  // as in "Get", a blank, the quoted address, ": " and the cause; a failed
  // exchange's error keeps the transport's Delivery detail.
  util::Result<HttpAnswer> Do(const HttpRequest& request);

 private:
  std::unique_ptr<HttpTransport> transport_;
};

// Whether value may be sent as a header value: it holds no control character
// (line ends and tabs included) and no DEL.
bool IsValidHeaderValue(std::string_view value);

// The method with only its first letter in capitals: "Get", "Post".
std::string OperationName(std::string_view method);

}  // namespace tuvo::clients::http
