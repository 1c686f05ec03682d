#include "clients/url.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "clients/curl_api.h"
#include "util/parse_int.h"
#include "util/quote.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

struct UrlDeleter {
  const CurlApi* curl = nullptr;
  void operator()(CURLU* url) const { curl->curl_url_cleanup(url); }
};
struct TextDeleter {
  const CurlApi* curl = nullptr;
  void operator()(char* text) const { curl->curl_free(text); }
};

using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, TextDeleter>;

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

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last character
};

// Where the authority of an address written at the start of text begins: after
// the slashes that follow "scheme:" or that open text, else at the start.
// Deliberately lax, so that malformed values such as " https://..." or
// "http:/..." still have their user information found.
std::size_t AuthorityBegin(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return 0;
  if (slash != 0 && text[slash - 1] != ':') return 0;
  const std::size_t after = text.find_first_not_of('/', slash);
  return after == std::string_view::npos ? text.size() : after;
}

// The user information, through its final "@", of the authority that starts at
// begin and ends before the first of stops; empty when there is none. The last
// "@" counts, so a password holding an unencoded "@" is covered whole.
Span UserInfoAt(std::string_view text, std::size_t begin, std::string_view stops) {
  const std::size_t stop = text.find_first_of(stops, begin);
  const std::string_view authority = text.substr(begin, stop - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {begin, begin};
  return {begin, begin + at + 1};
}

// The user information of the address that text holds, as WithoutUserInfo reads it.
Span UserInfoOf(std::string_view text) { return UserInfoAt(text, AuthorityBegin(text), "/?#"); }

std::string WithoutSpan(std::string_view text, Span span) {
  return std::string(text.substr(0, span.begin)) + std::string(text.substr(span.end));
}

}  // namespace

std::string WithoutUserInfo(std::string_view address) {
  return WithoutSpan(address, UserInfoOf(address));
}

std::string WithoutUserInfoIn(std::string_view text) {
  constexpr std::string_view kSeparator = "://";
  std::string result;
  std::size_t copied = 0;
  for (std::size_t at = text.find(kSeparator); at != std::string_view::npos;
       at = text.find(kSeparator, copied)) {
    const Span span = UserInfoAt(text, at + kSeparator.size(), "/?# \t\r\n'\"");
    result.append(text.substr(copied, span.begin - copied));
    copied = span.end;
  }
  result.append(text.substr(copied));
  return result;
}

util::Result<UrlOrigin> ParseOrigin(const std::string& url) {
  const util::Result<const CurlApi*> loaded = InitLibrary();
  if (!loaded.ok()) return loaded.error();
  const CurlApi* curl = loaded.value();
  UrlHandle handle(curl->curl_url(), UrlDeleter{curl});
  if (!handle) return util::Error("out of memory");
  if (url.find('\0') != std::string::npos) return util::Error("address holds a NUL byte");
  const CURLUcode set = curl->curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  if (set != CURLUE_OK) return util::Error(curl->curl_url_strerror(set));
  UrlOrigin origin;
  const std::pair<CURLUPart, std::string*> parts[] = {{CURLUPART_SCHEME, &origin.scheme},
                                                      {CURLUPART_HOST, &origin.host},
                                                      {CURLUPART_PORT, &origin.port}};
  for (const auto& [part, target] : parts) {
    char* text = nullptr;
    const CURLUcode got = curl->curl_url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT);
    CurlText owned(text, TextDeleter{curl});
    if (got != CURLUE_OK) return util::Error(curl->curl_url_strerror(got));
    *target = util::ToLowerAscii(text);
  }
  return origin;
}

util::Result<std::string> ResolveReference(const std::string& base, const std::string& ref) {
  const util::Result<const CurlApi*> loaded = InitLibrary();
  if (!loaded.ok()) return loaded.error();
  const CurlApi* curl = loaded.value();
  if (ref.find('\0') != std::string::npos) return util::Error("reference holds a NUL byte");
  UrlHandle handle(curl->curl_url(), UrlDeleter{curl});
  if (!handle) return util::Error("out of memory");
  CURLUcode code = curl->curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0);
  // With an address in the handle, a relative reference is resolved against it.
  if (code == CURLUE_OK) code = curl->curl_url_set(handle.get(), CURLUPART_URL, ref.c_str(), 0);
  if (code == CURLUE_OK) code = curl->curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  if (code != CURLUE_OK) return util::Error(curl->curl_url_strerror(code));
  char* text = nullptr;
  code = curl->curl_url_get(handle.get(), CURLUPART_URL, &text, 0);
  CurlText owned(text, TextDeleter{curl});
  if (code != CURLUE_OK) return util::Error(curl->curl_url_strerror(code));
  return std::string(text);
}

// Checked by hand, not with libcurl's URL parser, for two reasons. The check
// runs before libcurl is loaded: a bad GITHUB_API_URL is reported as that
// setting even on a machine without libcurl, and a run that fails it never maps
// the library. And it accepts exactly the strict form that url.h states, which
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
  const Span user_info = UserInfoOf(value);
  if (user_info.end != user_info.begin) {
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

}  // namespace tuvo::clients
