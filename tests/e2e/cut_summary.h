#pragma once

// What the end-to-end tests of a cut summary expect: its code points, the
// notice after the cut, and long summaries made of repeated pieces.
#include <cstddef>
#include <string>
#include <string_view>

namespace tuvo::e2e {

// The code points of valid UTF-8 text.
inline std::size_t Runes(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The notice after a summary cut to kept of total code points.
inline std::string Notice(std::size_t kept, std::size_t total) {
  return "\n<p><em>Summary cut to " + std::to_string(kept) + " of " + std::to_string(total) +
         " characters to fit the comment limit.</em></p>\n";
}

// count copies of piece.
inline std::string Repeat(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

}  // namespace tuvo::e2e
