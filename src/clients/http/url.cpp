// Origins and resolved references through libcurl's URL API, and user
// information cut out of addresses and of texts that hold them.
#include "clients/http/url.h"

#include <memory>
#include <utility>

#include "clients/http/curl_api.h"
#include "util/text.h"

namespace tuvo::clients::http {
namespace {

using UrlHandle = CurlHandle<CURLU, &CurlApi::curl_url_cleanup>;
using CurlText = CurlHandle<char, &CurlApi::curl_free>;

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
  UrlHandle handle(curl->curl_url(), {curl});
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
    CurlText owned(text, {curl});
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
  UrlHandle handle(curl->curl_url(), {curl});
  if (!handle) return util::Error("out of memory");
  CURLUcode code = curl->curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0);
  // With an address in the handle, a relative reference is resolved against it.
  if (code == CURLUE_OK) code = curl->curl_url_set(handle.get(), CURLUPART_URL, ref.c_str(), 0);
  if (code == CURLUE_OK) code = curl->curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  if (code != CURLUE_OK) return util::Error(curl->curl_url_strerror(code));
  char* text = nullptr;
  code = curl->curl_url_get(handle.get(), CURLUPART_URL, &text, 0);
  CurlText owned(text, {curl});
  if (code != CURLUE_OK) return util::Error(curl->curl_url_strerror(code));
  return std::string(text);
}

}  // namespace tuvo::clients::http
