#pragma once

// UTF-8 decoded one sequence at a time, each invalid byte a rune of its own,
// and texts counted or made valid that way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tuvo::util {

// One decoded step of a UTF-8 text.
struct DecodedRune {
  char32_t rune;     // the code point, or kInvalidRune
  std::size_t size;  // bytes consumed: 1 to 4; 1 for an invalid byte
};

inline constexpr char32_t kInvalidRune = 0xFFFFFFFF;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Decodes the sequence that starts at text[pos] (pos < text.size()). A byte that
// does not start a valid, shortest-form, non-surrogate sequence up to U+10FFFF
// decodes as kInvalidRune of size 1, so decoding goes on with the next byte.
DecodedRune DecodeRune(std::string_view text, std::size_t pos);

// The number of code points of text, decoded as DecodeRune does: each invalid byte counts as one.
std::size_t CountRunes(std::string_view text);

// The text with each byte that is not part of a valid UTF-8 sequence replaced by
// U+FFFD; valid text comes back unchanged.
std::string ToValidUtf8(std::string_view text);

}  // namespace tuvo::util
