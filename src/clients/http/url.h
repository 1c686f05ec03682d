#pragma once

// Addresses: their origin and references resolved through libcurl's URL
// parser, and user information kept out of messages.
#include <string>
#include <string_view>

#include "util/error.h"

namespace tuvo::clients::http {

// The scheme, host and port of an absolute address, for comparing origins.
struct UrlOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // decimal, the scheme's default when not written

  bool operator==(const UrlOrigin&) const = default;
};

// The origin of the absolute address url, or the parser's error text (or the
// loading error when libcurl is unusable).
util::Result<UrlOrigin> ParseOrigin(const std::string& url);

// The reference ref resolved against the absolute address base (RFC 3986), without
// a fragment, or the parser's error text (or the loading error when libcurl is
// unusable).
util::Result<std::string> ResolveReference(const std::string& base, const std::string& ref);

// address with the user information of its authority ("user:secret@") removed,
// for echoing it in a message; also for values that are no valid address, such
// as a proxy written "user:secret@host:port". Anything else stays as it is.
std::string WithoutUserInfo(std::string_view address);

// text with the user information removed from each address written in it as
// "scheme://...", an address ending at a blank, a quote or the end of the text.
std::string WithoutUserInfoIn(std::string_view text);

}  // namespace tuvo::clients::http
