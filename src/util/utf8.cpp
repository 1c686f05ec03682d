// Decoding UTF-8 by hand: one sequence, the count of code points, and the
// text with its invalid bytes replaced.
#include "util/utf8.h"

namespace tuvo::util {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Needs pos < text.size(), since the lead byte is read before any length check.
DecodedRune DecodeRune(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // Only one byte is given up, so decoding resumes at the next: E2 82 "z" yields two invalid bytes
  // and then "z".
  const DecodedRune invalid{kInvalidRune, 1};
  if (lead < 0xC2) return invalid;  // continuation byte or overlong two-byte lead
  if (lead < 0xE0) {
    if (left < 2 || !IsContinuation(byte(1))) return invalid;
    // C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
    return {static_cast<char32_t>((lead & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  if (lead < 0xF0) {
    if (left < 3) return invalid;
    const unsigned char b1 = byte(1);
    // E0 needs A0..BF (no overlong forms); ED needs 80..9F (no surrogates).
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || !IsContinuation(byte(2))) return invalid;
    return {static_cast<char32_t>((lead & 0x0F) << 12 | (b1 & 0x3F) << 6 | (byte(2) & 0x3F)), 3};
  }
  if (lead < 0xF5) {
    if (left < 4) return invalid;
    const unsigned char b1 = byte(1);
    // F0 needs 90..BF (no overlong forms); F4 needs 80..8F (at most U+10FFFF).
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !IsContinuation(byte(2)) || !IsContinuation(byte(3))) {
      return invalid;
    }
    return {static_cast<char32_t>((lead & 0x07) << 18 | (b1 & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                                  (byte(3) & 0x3F)),
            4};
  }
  // Leads from F5 up would encode values beyond U+10FFFF.
  return invalid;
}

std::size_t CountRunes(std::string_view text) {
  std::size_t runes = 0;
  // An invalid byte counts as one character.
  for (std::size_t pos = 0; pos < text.size(); ++runes) pos += DecodeRune(text, pos).size;
  return runes;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedRune decoded = DecodeRune(text, pos);
    if (decoded.rune == kInvalidRune) {
      out += kReplacementUtf8;
    } else {
      out.append(text.substr(pos, decoded.size));
    }
    pos += decoded.size;
  }
  return out;
}

}  // namespace tuvo::util
