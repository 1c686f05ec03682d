#pragma once

// What a commit's object name is: 40 or 64 hexadecimal digits.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "util/text.h"

namespace tuvo::clients {

// The lengths of a commit's object name in hexadecimal: SHA-1 and SHA-256.
inline constexpr std::size_t kSha1Digits = 40;
inline constexpr std::size_t kSha256Digits = 64;

// Whether text is a commit's object name: 40 or 64 hexadecimal digits, any case.
constexpr bool IsCommitName(std::string_view text) {
  return (text.size() == kSha1Digits || text.size() == kSha256Digits) &&
         std::all_of(text.begin(), text.end(), util::IsHexDigit);
}

}  // namespace tuvo::clients
