#pragma once

// HTTP requests and answers as the clients see them: headers, bodies written
// as they go out, and how far a failed request got.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvo::clients::http {

// One header line of a request or an answer.
struct HttpHeader {
  std::string name;
  std::string value;
};

// A request body produced piece by piece as it goes out, so that a large one is
// never held whole a second time. One source serves one request at a time.
class BodySource {
 public:
  virtual ~BodySource() = default;

  // The number of bytes of the whole body.
  virtual std::uint64_t size() const = 0;

  // Starts the body again at its first byte.
  virtual void Rewind() = 0;

  // Writes the next bytes of the body into buffer, at most capacity (at least 1)
  // of them, and returns their count; 0 once all size() bytes have been written.
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
};

// A body of a text held whole.
std::shared_ptr<BodySource> TextBody(std::string text);

// One request as it goes on the wire: method, absolute https address, headers and
// an optional body (the transport adds Host and Content-Length).
struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<HttpHeader> headers;
  std::shared_ptr<BodySource> body;  // none for a request without body
};

// An answer that arrived: status, headers and the body as far as it could be read.
struct HttpAnswer {
  std::string method;  // of the request that got this answer
  std::string url;     // of the request that got this answer
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;  // empty for a redirect to follow (see RedirectLocation)
  // Set when reading the body failed after the status and headers had arrived.
  std::optional<std::string> body_error;
  // The sender's clock when it answered: its Date header, in whole seconds;
  // none when the header is missing or no date libcurl can read.
  std::optional<std::chrono::sys_seconds> date;
};

// How far a request got whose exchange failed without an answer; the errors of
// Exchange that the transfer itself gave carry it as their detail.
enum class Delivery {
  // Failed while the connection was set up (name lookup, TCP, proxy tunnel,
  // TLS handshake, but not a certificate that fails verification): the request
  // never went out, and another try may well succeed.
  kNotSent,
  // The request went out, in part or whole, and no whole answer came back: it
  // may have reached the service.
  kMayHaveArrived,
  // Any other failure: another try would fail the same way.
  kFinal,
};

// Whether two header names are equal, ASCII letters compared without regard to case.
bool SameHeaderName(std::string_view a, std::string_view b);

// The value of the first header named name (compared without regard to case), or
// nullptr when there is none.
const std::string* FindHeader(const std::vector<HttpHeader>& headers, std::string_view name);

// The Location of an answer that is a redirect to follow: status 301, 302, 303,
// 307 or 308 with a non-empty Location header; nullptr for any other answer.
const std::string* RedirectLocation(int status, const std::vector<HttpHeader>& headers);

}  // namespace tuvo::clients::http
