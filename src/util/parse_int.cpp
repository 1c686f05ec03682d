// Whole-text decimal integers: the sign checked here, the digits read by
// std::from_chars.
#include "util/parse_int.h"

#include <charconv>
#include <system_error>

#include "util/text.h"

namespace tuvo::util {

std::optional<std::int64_t> ParseInt64(std::string_view text, Sign sign) {
  std::string_view digits = text;
  if (sign == Sign::kOptional && !digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    digits.remove_prefix(1);
  }
  // from_chars takes a "-" of its own but no "+", and never a blank: checking
  // the first digit here keeps "+-5" and "- 5" out.
  if (digits.empty() || !IsDigit(digits[0])) return std::nullopt;
  // The minus sign goes to from_chars with the digits, so INT64_MIN parses.
  const std::string_view number = text[0] == '-' ? text : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace tuvo::util
