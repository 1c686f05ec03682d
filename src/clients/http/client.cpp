// Sending a request and following its redirects, the token kept to the first
// origin, with errors naming the method and address.
#include "clients/http/client.h"

#include <string>
#include <utility>

#include "clients/http/url.h"
#include "util/quote.h"
#include "util/text.h"

namespace tuvo::clients::http {
namespace {

// One call sends at most this many requests, redirects included.
constexpr int kMaxRequests = 10;

void RemoveHeader(HttpRequest& request, std::string_view name) {
  std::erase_if(request.headers,
                [name](const HttpHeader& header) { return SameHeaderName(header.name, name); });
}

}  // namespace

bool IsValidHeaderValue(std::string_view value) {
  for (const char c : value) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below 0x20,
    // so the comparison needs the unsigned value.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string OperationName(std::string_view method) {
  std::string name(method);
  for (std::size_t i = 1; i < name.size(); ++i) name[i] = util::ToLowerAscii(name[i]);
  return name;
}

HttpClient::HttpClient(std::unique_ptr<HttpTransport> transport)
    : transport_(std::move(transport)) {}

util::Result<HttpAnswer> HttpClient::Do(const HttpRequest& request) {
  const std::string operation = OperationName(request.method);
  // No address is echoed with its user information; the cause may be
  // libcurl's text about the proxy.
  const auto describe = [this, &operation](const std::string& address, const std::string& cause) {
    return operation + " " + util::Quote(WithoutUserInfo(address)) + ": " +
           transport_->WithoutUserInfo(cause);
  };
  const auto fail = [&describe](const std::string& address, const std::string& cause) {
    return util::Error(describe(address, cause));
  };
  for (const HttpHeader& header : request.headers) {
    if (!IsValidHeaderValue(header.value)) {
      return fail(request.url, "invalid header field value for " + util::Quote(header.name));
    }
  }
  const util::Result<UrlOrigin> origin = ParseOrigin(request.url);
  if (!origin.ok()) return fail(request.url, origin.error().message());

  // Header removals add up in this copy: after a chain from origin A to B and back to A,
  // Authorization is still gone.
  HttpRequest current = request;
  for (int sent = 1;; ++sent) {
    util::Result<HttpAnswer> exchanged = transport_->Exchange(current);
    // The transport's detail, how far the request got, stays with the error.
    if (!exchanged.ok()) {
      return exchanged.error().Reworded(describe(current.url, exchanged.error().message()));
    }
    HttpAnswer answer = std::move(exchanged.value());
    answer.method = current.method;
    answer.url = current.url;
    const std::string* location = RedirectLocation(answer.status, answer.headers);
    if (location == nullptr) return answer;
    // Tested after the answer is read: a tenth answer that is no redirect is returned, while a
    // tenth redirect fails and names the address an eleventh request would have gone to.
    if (sent == kMaxRequests) {
      return fail(*location, "stopped after " + std::to_string(kMaxRequests) + " redirects");
    }

    // A relative Location is resolved against the address just asked, so current.url may be
    // replaced only at the end of the round.
    util::Result<std::string> next = ResolveReference(current.url, *location);
    util::Result<UrlOrigin> next_origin =
        next.ok() ? ParseOrigin(next.value()) : util::Result<UrlOrigin>(next.error());
    if (!next_origin.ok()) {
      return fail(current.url, "failed to parse Location header " + util::Quote(*location) + ": " +
                                   next_origin.error().message());
    }
    if (next_origin.value().scheme != "https") {
      return fail(*location, "refusing to follow a redirect to a non-https address");
    }
    // Once the chain leaves the first origin, the token stays behind for good.
    if (!(next_origin.value() == origin.value())) RemoveHeader(current, "Authorization");
    // With 307 and 308 the copy keeps the same body source, which the transport rewinds before
    // sending. Otherwise reset drops only the copy's share, and the caller's request keeps its
    // body.
    if (answer.status != 307 && answer.status != 308) {
      current.method = "GET";
      current.body.reset();
      RemoveHeader(current, "Content-Type");
    }
    current.url = std::move(next.value());
  }
}

}  // namespace tuvo::clients::http
