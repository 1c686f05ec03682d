#pragma once

// Percent-encoding a text as exactly one segment of an address's path.
#include <string>
#include <string_view>

namespace tuvo::clients::http {

// text as exactly one path segment: everything but ASCII letters, digits and
// "-._~" percent-encoded with upper-case hex digits, and "." or ".." encoded whole.
std::string PathSegment(std::string_view text);

}  // namespace tuvo::clients::http
