#include "util/json_string.h"

#include "util/utf8.h"

namespace tuvo::util {
namespace {

// Bytes that go out unchanged: printable ASCII other than '"' and '\\', and DEL.
constexpr bool IsPlainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t plain_end = pos;
    while (plain_end < text.size() && IsPlainAscii(static_cast<unsigned char>(text[plain_end]))) {
      ++plain_end;
    }
    out.append(text.data() + pos, plain_end - pos);
    pos = plain_end;
    if (pos == text.size()) break;

    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += '\\';
      switch (byte) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '\n':
          out += 'n';
          break;
        case '\r':
          out += 'r';
          break;
        case '\t':
          out += 't';
          break;
        default:
          out += "u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
      }
      ++pos;
      continue;
    }
    const DecodedRune decoded = DecodeRune(text, pos);
    if (decoded.rune == kInvalidRune) {
      out += "\\ufffd";
    } else if (decoded.rune == 0x2028) {
      out += "\\u2028";
    } else if (decoded.rune == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(text.data() + pos, decoded.size);
    }
    pos += decoded.size;
  }
  out += '"';
}

}  // namespace tuvo::util
