// Percent-encoding one path segment, "." and ".." encoded whole.
#include "clients/http/path_segment.h"

#include "util/text.h"

namespace tuvo::clients::http {
namespace {

// Whether c is an unreserved character of RFC 3986: an ASCII letter, a digit or "-._~".
bool IsUnreserved(char c) {
  return util::IsAlphaAscii(c) || util::IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Appends byte to out as "%XX" with upper-case hex digits.
void AppendPercent(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string PathSegment(std::string_view text) {
  std::string out;
  if (text == "." || text == "..") {
    for (std::size_t i = 0; i < text.size(); ++i) AppendPercent(out, '.');
    return out;
  }
  for (const char c : text) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      AppendPercent(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace tuvo::clients::http
