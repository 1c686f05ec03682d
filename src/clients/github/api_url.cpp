// Checking GITHUB_API_URL by hand against the strict form of a base address,
// and deriving the GraphQL endpoint from it.
#include "clients/github/api_url.h"

#include <cstdint>
#include <optional>

#include "clients/http/url.h"
#include "util/parse_int.h"
#include "util/quote.h"
#include "util/text.h"

namespace tuvo::clients::github {
namespace {

// ASCII letters, digits and the characters other than "/?#[]@%" that RFC 3986
// allows unencoded in a host name or a path segment.
bool IsPlainUrlChar(char c) {
  return util::IsAlphaAscii(c) || util::IsDigit(c) ||
         std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether text uses only plain characters, extra ones, and complete %XX escapes.
bool IsEncodedText(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !util::IsHexDigit(text[i + 1]) ||
          !util::IsHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
    } else if (!IsPlainUrlChar(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Whether authority is a host (a bracketed address literal or a name) of plain
// characters and %XX escapes, with an optional port of at most 65535.
bool IsValidAuthority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
    if (!IsEncodedText(host.substr(1, host.size() - 2), ":")) return false;
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (authority.find(':', colon + 1) != std::string_view::npos) return false;
    }
    if (!IsEncodedText(host, "")) return false;
  }
  if (host.empty() || host == "[]") return false;
  if (port.empty()) return true;
  if (port.size() > 5) return false;
  const std::optional<std::int64_t> number = util::ParseInt64(port, util::Sign::kNone);
  return number && *number <= 65535;
}

// Whether a segment of path (empty, or "/" and segments split by "/") is "." or "..".
bool HasDotSegment(std::string_view path) {
  while (!path.empty()) {
    path.remove_prefix(1);  // the "/" before the segment
    const std::size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    if (segment == "." || segment == "..") return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end);
  }
  return false;
}

}  // namespace

// Checked by hand, not with libcurl's URL parser, for two reasons. The check
// runs before libcurl is loaded: a bad GITHUB_API_URL is reported as that
// setting even on a machine without libcurl, and a run that fails it never maps
// the library. And it accepts exactly the strict form that api_url.h states, which
// libcurl's lenient parser does not give: that parser resolves "/a/../b" to
// "/b", keeps "%zz", "|" and user information as they stand, and reads
// "https:///api/v3" as the host "api".
util::Result<std::string> ApiBaseUrl(std::string_view value) {
  const auto invalid = [value] {
    return util::Error(
        "GITHUB_API_URL must be an absolute https address such as "
        "https://HOST/api/v3/, not " +
        util::Quote(value));
  };
  // First of all checks: the other errors repeat the value, and user
  // information may hold a password.
  if (http::WithoutUserInfo(value).size() != value.size()) {
    return util::Error("GITHUB_API_URL must not hold user information");
  }
  constexpr std::string_view kScheme = "https://";
  if (util::ToLowerAscii(value.substr(0, kScheme.size())) != kScheme) return invalid();
  const std::string_view rest = value.substr(kScheme.size());
  const std::size_t path_start = rest.find('/');
  const std::string_view authority = rest.substr(0, path_start);
  const std::string_view path =
      path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  if (!IsValidAuthority(authority) || !IsEncodedText(path, "/:@") || HasDotSegment(path)) {
    return invalid();
  }
  std::string base = std::string(kScheme) + std::string(authority) + std::string(path);
  if (!base.ends_with('/')) base += '/';
  return base;
}

std::string GraphqlUrl(std::string_view base) {
  constexpr std::string_view kEnterpriseRest = "/api/v3/";
  if (base.ends_with(kEnterpriseRest)) {
    return std::string(base.substr(0, base.size() - kEnterpriseRest.size())) + "/api/graphql";
  }
  return std::string(base) + "graphql";
}

}  // namespace tuvo::clients::github
