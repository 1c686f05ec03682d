// Reading Link header values for the relation next, quoted parameters and
// several links per header included.
#include "clients/http/link_header.h"

#include <string_view>

#include "util/text.h"

namespace tuvo::clients::http {
namespace {

// The value of one link parameter, without its quotes when it has them; a
// quoted value ends at its closing quote, backslash escapes kept as written.
std::string_view ParamValue(std::string_view raw) {
  raw = util::TrimSpace(raw);
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    return raw.substr(1, raw.size() - 2);
  }
  return raw;
}

// Whether the blank-separated relation types of rel hold "next".
bool HasNextRelation(std::string_view rel) {
  while (!rel.empty()) {
    const std::size_t end = rel.find(' ');
    if (util::ToLowerAscii(rel.substr(0, end)) == "next") return true;
    if (end == std::string_view::npos) break;
    rel.remove_prefix(end + 1);
  }
  return false;
}

// Whether the parameters after a link's target, "; name=value" each, give it
// the relation next.
bool IsNextLink(std::string_view params) {
  while (!params.empty()) {
    params = util::TrimSpace(params);
    if (!params.starts_with(';')) return false;
    params.remove_prefix(1);
    // A quoted value may hold ";", so the parameter ends at the first ";"
    // outside quotes.
    std::size_t end = 0;
    for (bool quoted = false; end < params.size() && (quoted || params[end] != ';'); ++end) {
      if (params[end] == '"') quoted = !quoted;
    }
    const std::string_view param = params.substr(0, end);
    params.remove_prefix(end);
    const std::size_t equals = param.find('=');
    if (equals == std::string_view::npos) continue;
    if (util::ToLowerAscii(util::TrimSpace(param.substr(0, equals))) != "rel") continue;
    return HasNextRelation(ParamValue(param.substr(equals + 1)));
  }
  return false;
}

// The next link among the comma-separated links of one header value.
std::optional<std::string> NextLinkIn(std::string_view value) {
  for (;;) {
    const std::size_t open = value.find('<');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = value.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view target = value.substr(open + 1, close - open - 1);
    value.remove_prefix(close + 1);
    // The parameters end at the next link's start, a comma outside quotes.
    std::size_t end = 0;
    for (bool quoted = false; end < value.size() && (quoted || value[end] != ','); ++end) {
      if (value[end] == '"') quoted = !quoted;
    }
    if (IsNextLink(value.substr(0, end))) return std::string(target);
    value.remove_prefix(end);
  }
}

}  // namespace

std::optional<std::string> NextLink(const std::vector<HttpHeader>& headers) {
  for (const HttpHeader& header : headers) {
    if (!SameHeaderName(header.name, "Link")) continue;
    if (std::optional<std::string> next = NextLinkIn(header.value)) return next;
  }
  return std::nullopt;
}

}  // namespace tuvo::clients::http
