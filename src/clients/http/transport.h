#pragma once

// HTTP/1.1 over TLS through libcurl: a transport that keeps one connection
// for a series of requests, and its proxy, trust and time-limit settings.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "clients/http/message.h"
#include "util/error.h"

namespace tuvo::clients::http {

struct CurlApi;

// How long each phase of one exchange may take.
struct TransportLimits {
  // From the start until the TLS handshake begins: name lookup, TCP, proxy tunnel.
  std::chrono::milliseconds connect{30000};
  // From the start of the TLS handshake until it is done.
  std::chrono::milliseconds handshake{10000};
  // Once the request goes out: the longest time without a byte sent or received.
  std::chrono::milliseconds stall{120000};
  // From the start until the whole answer is in; each request of a redirect
  // chain is an exchange of its own.
  std::chrono::milliseconds total{300000};
};

// The network settings of a transport; empty texts mean "none" or "the default".
struct TransportSettings {
  std::string proxy;     // proxy address for https requests; empty for none
  std::string no_proxy;  // comma-separated hosts that bypass the proxy
  // Trusted authorities: a PEM bundle and a hashed certificate folder. With
  // neither, the system's under system_root ("" for the real root): the hashed
  // kSystemCaFolder, or libcurl's default bundle where that folder is missing;
  // in the static program, whose libcurl has no default, the first of
  // kSystemTrustPlaces, or none, and every exchange fails with
  // kNoTrustedAuthorities (clients/http/system_trust.h). A bundle that exists
  // but is no regular file (after symbolic links) fails every exchange before
  // it connects.
  std::string ca_file;
  std::string ca_dir;
  std::string system_root;
  TransportLimits limits;
  // The libcurl entry points to use, with curl_global_init already run; none
  // for the process's own (InitLibrary). Tests pass one that OpenCurlApi
  // loaded under other assumptions.
  const CurlApi* curl = nullptr;
};

// An HTTP/1.1-over-TLS connection keeper: sends one request at a time and keeps
// the connection open for the next request to the same origin. It follows no
// redirect and never sends a request twice.
class HttpTransport {
 public:
  // A transport with the given settings; nothing is sent yet.
  static util::Result<std::unique_ptr<HttpTransport>> Create(const TransportSettings& settings);

  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Sends request (header values already checked) and returns the answer, with
  // empty method and url; the error text is the cause of a failure without answer.
  util::Result<HttpAnswer> Exchange(const HttpRequest& request);

  // text without the user information of the proxy address or of any address
  // written in it as "scheme://...": libcurl's error texts repeat the proxy
  // setting as it was given, password included.
  std::string WithoutUserInfo(std::string_view text) const;

 private:
  struct Impl;
  explicit HttpTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tuvo::clients::http
