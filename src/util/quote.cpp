// The quoted form of texts, and which characters print by the Unicode table
// of printable_table.inc.
#include "util/quote.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "util/utf8.h"

namespace tuvo::util {
namespace {

// Quote walks a text one decoded sequence at a time and writes each in the first form that fits,
// so the order of its branches decides the result. IsPrintableRune settles ASCII by comparison and
// searches the included ranges for the rest. What it rejects gets a short escape if there is one,
// else hex digits whose count grows with the code point.
struct RuneRange {
  char32_t first;
  char32_t last;
};

constexpr RuneRange kPrintableRanges[] = {
#include "util/printable_table.inc"
};

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned long value, int digits) {
  // Goes from the highest digit down, which keeps leading zeros: 0xA0 in four digits gives 00a0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

// The short escape of a control character, or 0 if it has none.
char ShortEscape(char32_t rune) {
  switch (rune) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return 0;
  }
}

}  // namespace

bool IsPrintableRune(char32_t rune) {
  if (rune < 0x7F) return rune >= 0x20;
  const auto* end = std::end(kPrintableRanges);
  // Finds the first range starting after rune, so only the one before it can hold rune; the table
  // must be sorted and free of overlaps. With ranges 10-20 and 30-40, 25 stops at the second and
  // fails against 20.
  const auto* it =
      std::upper_bound(std::begin(kPrintableRanges), end, rune,
                       [](char32_t r, const RuneRange& range) { return r < range.first; });
  return it != std::begin(kPrintableRanges) && rune <= std::prev(it)->last;
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedRune decoded = DecodeRune(text, pos);
    const char32_t rune = decoded.rune;
    if (rune == kInvalidRune) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[pos]), 2);
    } else if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (IsPrintableRune(rune)) {
      out.append(text.substr(pos, decoded.size));
    } else if (char escape = ShortEscape(rune); escape != 0) {
      out += '\\';
      out += escape;
    } else if (rune < 0x20 || rune == 0x7F) {
      out += "\\x";
      AppendHex(out, rune, 2);
    } else if (rune < 0x10000) {
      out += "\\u";
      AppendHex(out, rune, 4);
    } else {
      out += "\\U";
      AppendHex(out, rune, 8);
    }
    pos += decoded.size;
  }
  out += '"';
  return out;
}

}  // namespace tuvo::util
