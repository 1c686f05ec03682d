#pragma once

#include <string>
#include <string_view>

namespace tuvo::util {

// c with A to Z turned into a to z; every other byte as it is, whatever the locale.
constexpr char ToLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text with A to Z turned into a to z; every other byte as it is.
inline std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToLowerAscii(c);
  return lower;
}

}  // namespace tuvo::util
