#pragma once

// A text read as one decimal 64-bit integer, with or without a sign.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tuvo::util {

// Whether a number may begin with "+" or "-".
enum class Sign { kNone, kOptional };

// The decimal integer that all of text spells: ASCII digits, after one "+" or
// "-" when sign allows it, within signed 64-bit range; none for anything else
// (an empty text, a blank, a second sign, a trailing byte, an overflow).
std::optional<std::int64_t> ParseInt64(std::string_view text, Sign sign);

}  // namespace tuvo::util
