/*
 * Finds header fields by name regardless of ASCII case and, through that lookup, picks the target
 * of a redirect.
 */
#include "clients/http.h"

#include "util/text.h"

namespace tuvo::clients {
bool SameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (util::ToLowerAscii(a[i]) != util::ToLowerAscii(b[i])) return false;
  }
  return true;
}

// The first match wins. The pointer refers into headers, so it is valid only while that vector
// lives unchanged.
const std::string* FindHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (SameHeaderName(header.name, name)) return &header.value;
  }
  return nullptr;
}

const std::string* RedirectLocation(int status, const std::vector<HttpHeader>& headers) {
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return nullptr;
  }
  const std::string* location = FindHeader(headers, "Location");
  // An empty Location counts as none.
  return location != nullptr && !location->empty() ? location : nullptr;
}

}  // namespace tuvo::clients
