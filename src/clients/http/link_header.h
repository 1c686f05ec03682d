#pragma once

// Finding the next page's address in an answer's Link headers.
#include <optional>
#include <string>
#include <vector>

#include "clients/http/message.h"

namespace tuvo::clients::http {

// The target of the first link with relation "next" in the answer's Link headers
// (RFC 8288: "<target>; rel=next" or rel="next first", relations compared
// without regard to case), exactly as written; none when there is no such link.
std::optional<std::string> NextLink(const std::vector<HttpHeader>& headers);

}  // namespace tuvo::clients::http
